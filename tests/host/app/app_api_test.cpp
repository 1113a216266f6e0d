// The application API against a fake window, on the window's thread: script
// menus, the icon strip, layouts, hosting modes, the editor, Run and Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "host/app/icon_strip.h"
#include "host/lua/lua_main.h"
#include "lua.h"
#include "platform/iup_lua.h"
#include "platform/message_queue.h"
#include "tests/host/app/fake_shell.h"
#include "tests/support/test_host.h"

namespace olm {
namespace {

using testing::FakeShell;
using testing::TestHost;
using namespace std::string_literals;

// Drives the application functions that scripts call, such as ifs.system, ifs.ui, ifs.iup and
// ifs.editor, against a fake window, and checks both what Lua gets back and what the window was
// asked to do. A test calls start, which runs a start-up script in a new TestHost and then
// attaches the FakeShell; after that, run returns an error text, empty on success, and eval
// returns a value as text. The shell records its calls, panes and layouts for the checks. The
// message queue stays bound to the test's thread until the host is gone. The IconStrip tests need
// no host.
class AppApiTest : public ::testing::Test {
 protected:
  AppApiTest() { platform::MessageQueue::bind_current(&queue); }
  ~AppApiTest() override {
    // The host goes first, so that its teardown still runs with a queue bound to this thread.
    h.reset();
    platform::MessageQueue::bind_current(nullptr);
  }
  // Starts the host with a start-up script; the window attaches after it,
  // as the real one is made after the script ran.
  void start(const std::string& script = "", bool attach = true) {
    // A test may call start repeatedly. The new host is fully built, script included, before the
    // assignment destroys the old one.
    h = std::make_unique<TestHost>(script);
    // A failed ASSERT leaves only start, not the test that called it.
    ASSERT_TRUE(h->started) << h->startup_error;
    if (attach) h->host->set_shell(&shell);
  }
  std::string eval(const std::string& expr) { return h->eval(expr); }
  // Reads a Lua global as an element, or null if it holds none. The shared pointer is taken before
  // the pop, so the element stays alive for the caller whatever Lua collects later.
  std::shared_ptr<platform::iup::Element> element(const char* global) {
    lua_getglobal(h->L(), global);
    auto e = platform::iup::to_element(h->L(), -1);
    lua_pop(h->L(), 1);
    return e;
  }

  // Declaration order matters: the shell is constructed from the queue, and the host, which is
  // given the shell's address, is declared last and so destroyed first.
  platform::MessageQueue queue;
  FakeShell shell{queue};
  std::unique_ptr<TestHost> h;
};

// Menus as text: title[entries], items as title#command, separators as -.
std::string dump(const std::vector<ScriptMenuEntry>& entries) {
  std::string s;
  for (const auto& e : entries) {
    // The comma goes between entries of one level only; the recursive call for a submenu starts
    // with its own empty string.
    if (!s.empty()) s += ",";
    switch (e.kind) {
      case ScriptMenuEntry::Kind::item: s += e.title + "#" + std::to_string(e.command); break;
      case ScriptMenuEntry::Kind::separator: s += "-"; break;
      case ScriptMenuEntry::Kind::submenu: s += e.title + "[" + dump(e.entries) + "]"; break;
    }
  }
  return s;
}

std::string dump(const LuaMain& host) {
  std::string s;
  // Top-level menus follow one another without a separator, as in "A[x#1028]B[y#1029]".
  for (const auto& m : host.script_menus()) s += m.title + "[" + dump(m.entries) + "]";
  return s;
}

TEST_F(AppApiTest, MenusAreBuiltFromTablesAndInvokedWithTitleAndExtra) {
  start(
      "local function record(title, extra) got = title .. ' ' .. tostring(extra) end\n"
      "ifs.system.set_menu{{'File', {'Open', record, 7}, {}, {'More', {'Sub', record}}},\n"
      "                    {'Tools', {'Fail', function() error('menu broke', 0) end}}}\n"
      "ifs.system.set_menu{{'Second', {'x', record}}}\n");
  // Commands are numbered from 1028 in reading order, through submenus and across menus;
  // separators and submenu titles take none. The empty table became the separator, and the second
  // set_menu had no effect because the first had already built menus.
  EXPECT_EQ(dump(*h->host), "File[Open#1028,-,More[Sub#1029]]Tools[Fail#1030]");
  std::string error;
  EXPECT_TRUE(h->host->invoke_menu(1028, error));
  EXPECT_EQ(eval("got"), "Open 7");
  EXPECT_TRUE(h->host->invoke_menu(1029, error));
  EXPECT_EQ(eval("got"), "Sub nil");
  // Only an action that raises an error gives false. The script's error level 0 keeps Lua from
  // prefixing a position, so the text can be compared whole.
  EXPECT_FALSE(h->host->invoke_menu(1030, error));
  EXPECT_EQ(error, "menu broke");
  // Commands beyond the items, and a missing action.
  EXPECT_TRUE(h->host->invoke_menu(1031, error));
  EXPECT_TRUE(h->host->invoke_menu(1027, error));
  // An item that holds no function fails by itself, unlike an unknown command, which invoke_menu
  // accepts without doing anything.
  lua_menu_item none;
  EXPECT_FALSE(none.invoke(h->L(), error));
  EXPECT_EQ(error, "no action");
}

TEST_F(AppApiTest, MalformedMenusStopTheDeclaration) {
  // Building stops at the first malformed entry and keeps what came before it: in the second row x
  // is built, the 5 ends the declaration, and neither y nor menu B appears. Numbers serve as
  // titles, and an item whose action is no function turns into a separator.
  const struct {
    const char* menus;
    const char* built;
  } cases[] = {
      {"{{'A', {'x', f}}, 'not a menu', {'B', {'y', f}}}", "A[x#1028]"},
      {"{{'A', {'x', f}, 5, {'y', f}}, {'B'}}", "A[x#1028]"},
      {"{{'A', {{}, f}}}", "A[]"},
      {"{{'A', {'S', {false, f}}}}", "A[S[]]"},
      {"{{1, {2, f}, {3, 'no function'}}}", "1[2#1028,-]"},
      {"{{}, {'B'}}", ""},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    start(std::string("local f = print\nifs.system.set_menu(") + c.menus + ")\n");
    EXPECT_EQ(dump(*h->host), c.built) << c.menus;
  }
  // A menu that holds itself ends at a fixed depth instead of the stack's.
  start("local m = {'Loop'}\nm[2] = m\nifs.system.set_menu{{'A', m}}\n");
  // Only the beginning is compared, so the depth at which nesting ends can change without touching
  // this test.
  EXPECT_EQ(dump(*h->host).substr(0, 12), "A[Loop[Loop[");
  // An empty declaration leaves room for the next.
  start("ifs.system.set_menu{}\nifs.system.set_menu{{'B', {'y', print}}}\n");
  // Unlike a declaration that built something, an empty one does not block the next, and numbering
  // still starts at 1028.
  EXPECT_EQ(dump(*h->host), "B[y#1028]");
}

TEST_F(AppApiTest, MenuItemsBeyondTheWindowsCommandsAreRefused) {
  start(
      "local items = {'Many'}\n"
      "for i = 1, 300 do items[#items + 1] = {'item ' .. i, print} end\n"
      "ifs.system.set_menu{items, {'After', {'z', print}}}\n");
  // The script offers 300 items but the commands run from 1028 to 1284, which is 257, so the rest
  // of the menu and the whole menu 'After' are dropped. Stopping here on a mismatch also protects
  // the call of back() below.
  ASSERT_EQ(h->host->menu_items().size(), size_t(kMenuCommandCount));
  const auto& entries = h->host->script_menus().at(0).entries;
  ASSERT_EQ(entries.size(), size_t(kMenuCommandCount));
  EXPECT_EQ(entries.back().command, kFirstMenuCommand + kMenuCommandCount - 1);
  // The literal fixes the value itself, which the symbolic check above would not notice changing.
  EXPECT_EQ(entries.back().command, 1284);
  EXPECT_EQ(h->host->script_menus().size(), 1u);
}

TEST_F(AppApiTest, GetIupImageGivesStripImagesOfSize16) {
  start();
  const IconStrip& strip = h->host->icon_strip();
  ASSERT_EQ(strip.count(), 11);
  // Indices start at 0, so 10 is the last of the 11 images. Numeric strings are converted and
  // fractions cut off, so 16.9 still counts as size 16.
  const struct {
    const char* args;
    int index;  // -1: no image
  } cases[] = {{"0, 16", 0}, {"10, 16", 10}, {"11, 16", -1}, {"-1, 16", -1},
               {"0, 32", -1}, {"'3', 16", 3},  {"0, 16.9", 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(h->run(std::string("img = ifs.system.get_iup_image(") + c.args + ")"), "") << c.args;
    auto img = element("img");
    // An index or size that has no image gives no element and no Lua error, which is why the run
    // above must return an empty text even for these rows.
    if (c.index < 0) {
      EXPECT_EQ(img, nullptr) << c.args;
      continue;
    }
    ASSERT_NE(img, nullptr) << c.args;
    EXPECT_EQ(img->kind(), platform::iup::element_kind::image);
    EXPECT_EQ(eval("img.width .. 'x' .. img.height .. ' ' .. img.bpp"), "16x16 32") << c.args;
    const auto data = img->image();
    const auto expected = strip.image(c.index);
    EXPECT_EQ(data.pixels, std::vector<uint8_t>(expected.begin(), expected.end())) << c.args;
  }
  // Arguments that are not numbers, or are left out, do raise an error. Searching backwards from
  // position 0 tests for the prefix alone.
  EXPECT_EQ(eval("ifs.system.get_iup_image('x', 16)").rfind("error: ", 0), 0u);
  EXPECT_EQ(eval("ifs.system.get_iup_image(0)").rfind("error: ", 0), 0u);
}

TEST(IconStrip, LoadsBottomUpBgrStripsIntoTopFirstRgbImages) {
  // Two 2x2 images, 24 bits: rows padded to 4 bytes (12 bytes a row).
  // Pixel value: image * 100 + row(top first) * 10 + column; stored B, G, R.
  std::vector<uint8_t> bitmap(12 * 2, 0);
  for (int img = 0; img < 2; ++img)
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col) {
        // Rows are stored bottom first, so the top row lies at the higher offset. The top-left
        // pixel of image 1 is at 1 * 12 + 2 * 3 = 18.
        uint8_t* p = &bitmap[size_t(1 - row) * 12 + size_t(img * 2 + col) * 3];
        p[0] = uint8_t(img * 100 + row * 10 + col);  // blue
        p[1] = 1;
        p[2] = 2;  // red
      }
  IconStrip strip;
  ASSERT_TRUE(strip.load(4, 2, 24, bitmap));
  ASSERT_EQ(strip.count(), 2);
  EXPECT_EQ(strip.bytes_per_pixel(), 3);
  const auto second = strip.image(1);
  ASSERT_EQ(second.size(), 12u);
  EXPECT_EQ(second[0], 2);    // red first
  EXPECT_EQ(second[2], 100);  // top-left of image 1
  // Pixel 3 is row 1, column 1, and blue is now its third byte: 100 + 10 + 1 = 111.
  EXPECT_EQ(second[3 * 3 + 2], 111);
  EXPECT_TRUE(strip.image(2).empty());

  // Each row breaks at least one condition: a width that is no multiple of the height, 16 bits, a
  // width below the height, a zero height, and a size of 64 * 4 * 2 = 512 bytes when the bitmap
  // holds 24.
  const struct {
    int width, height, bits;
  } refused[] = {{5, 2, 24}, {4, 2, 16}, {1, 2, 32}, {4, 0, 32}, {64, 2, 32}};
  for (const auto& r : refused) {
    EXPECT_FALSE(strip.load(r.width, r.height, r.bits, bitmap)) << r.width << "x" << r.height;
    // The strip held two images from the load above, so this also shows that a refused load
    // empties it.
    EXPECT_EQ(strip.count(), 0);
  }
}

TEST(IconStrip, TheProgramsIconsAreElevenDistinctDrawings) {
  const IconStrip strip = IconStrip::builtin();
  ASSERT_EQ(strip.count(), 11);
  ASSERT_EQ(strip.size(), 16);
  for (int i = 0; i < strip.count(); ++i) {
    const auto a = strip.image(i);
    int opaque = 0;
    // Alpha is the fourth byte of each pixel, and a 16x16 image has 256 of them. The bounds below
    // ask for a visible drawing that does not fill the whole square.
    for (size_t p = 3; p < a.size(); p += 4) opaque += a[p] == 255;
    EXPECT_GT(opaque, 20) << "icon " << i;
    EXPECT_LT(opaque, 256) << "icon " << i << " has no transparent edge";
    for (int j = 0; j < i; ++j) {
      const auto b = strip.image(j);
      EXPECT_FALSE(std::equal(a.begin(), a.end(), b.begin())) << i << " and " << j;
    }
  }
}

TEST_F(AppApiTest, LayoutTextRoundTripsAndTitlesCannotBecomeCode) {
  start();
  // The third title would close its string and entry if written raw, which would change the number
  // of entries and the titles compared below. The fourth mixes control characters, a zero byte
  // kept by the s suffix, and UTF-8; its literal is split after \x1b because the following 'e'
  // would be read as another hex digit.
  shell.layout_entries = {
      {"Window", 0, 0, 800, 600, true, false, false},
      {"Tools", 10, 20, 210, 220, true, true, false},
      {"x',0,0,0,0,0,0,0,}, hacked = true, {'", -5, 0, 7, 8, false, false, true},
      {"back\\slash\nnew line\rreturn\0zero\x1b" "escape \xc3\xa9"s, 1, 2, 3, 4, true, true, true},
  };
  // get_layout returns the entries without the enclosing braces, so the script adds them before
  // loading the text as a chunk.
  ASSERT_EQ(h->run("text = ifs.ui.get_layout()\n"
                   "ifs.ui.set_layout(assert(loadstring('return {' .. text .. '}'))())"),
            "");
  EXPECT_EQ(eval("hacked"), "nil");
  // Flags are written as 1 and 0, in the order visible, docked, tabbed.
  EXPECT_EQ(eval("text:sub(1, 32)"), "{'Window',0,0,800,600,1,0,0,},\n{");
  ASSERT_TRUE(shell.applied.has_value());
  ASSERT_EQ(shell.applied->size(), shell.layout_entries.size());
  for (size_t i = 0; i < shell.layout_entries.size(); ++i) {
    const LayoutEntry &a = (*shell.applied)[i], &b = shell.layout_entries[i];
    EXPECT_EQ(a.title, b.title) << i;
    EXPECT_EQ((std::array{a.left, a.top, a.right, a.bottom}), (std::array{b.left, b.top, b.right, b.bottom})) << i;
    EXPECT_EQ((std::array{a.visible, a.docked, a.tabbed}), (std::array{b.visible, b.docked, b.tabbed})) << i;
  }
  EXPECT_EQ(shell.off_thread_calls(), 0);
}

TEST_F(AppApiTest, SetLayoutReadsEntriesUntilTheFirstBadField) {
  start();
  ASSERT_EQ(h->run("ifs.ui.set_layout{{'A', 1, 2, 3, 4, 1, 0, 1}, {'B', 5.9, '6', 'x', 8},"
                   " {'C', 0, 0, 1, 1, 1, 1, 1}}"),
            "");
  ASSERT_TRUE(shell.applied.has_value());
  ASSERT_EQ(shell.applied->size(), 2u);  // B is read in part, C not at all
  const LayoutEntry& b = (*shell.applied)[1];
  EXPECT_EQ(b.title, "B");
  // 5.9 is cut to 5 and '6' is converted, but 'x' ends the reading, so right and bottom stay 0
  // although an 8 follows.
  EXPECT_EQ((std::array{b.left, b.top, b.right, b.bottom}), (std::array{5, 6, 0, 0}));
  EXPECT_TRUE((*shell.applied)[0].tabbed);
  EXPECT_FALSE((*shell.applied)[0].docked);

  // nil and an empty table differ: nil reaches the window as no layout at all, the table as a
  // layout with zero entries.
  ASSERT_EQ(h->run("ifs.ui.set_layout(nil)"), "");
  EXPECT_FALSE(shell.applied.has_value());  // nil passes no entries
  ASSERT_EQ(h->run("ifs.ui.set_layout{}"), "");
  ASSERT_TRUE(shell.applied.has_value());
  EXPECT_TRUE(shell.applied->empty());

  // An entry that is no table raises an error, whereas a bad field inside an entry merely ends the
  // reading.
  const struct {
    const char* call;
    const char* error;
  } errors[] = {{"ifs.ui.set_layout()", "expected 1 arguments"},
                {"ifs.ui.set_layout({}, 2)", "expected 1 arguments"},
                {"ifs.ui.set_layout(3)", "table expected, got number"},
                {"ifs.ui.set_layout{{'A', 0, 0, 1, 1, 1, 1, 1}, 'B'}", "table expected, got string"}};
  for (const auto& e : errors)
    EXPECT_NE(h->run(e.call).find(e.error), std::string::npos) << e.call;
}

TEST_F(AppApiTest, SetLayoutHoldsTheDesignViewAndResizesItsElementAfter) {
  start();
  ASSERT_EQ(h->run("dlg = iup.dialog{rastersize = '10x10'}\nifs.iup(dlg, 'v')"), "");
  auto dlg = element("dlg");
  EXPECT_EQ(dlg->get("RASTERSIZE"), "320x240");  // the fake view's own handling
  // Set back by hand so that the size found after set_layout must have been written by that call.
  dlg->set("RASTERSIZE", "10x10");
  // Stands for a view that the new layout made wider; its height stays 240.
  shell.view_width = 400;
  const int refreshes = dlg->refresh_count();
  ASSERT_EQ(h->run("ifs.ui.set_layout(nil)"), "");
  EXPECT_EQ(dlg->get("RASTERSIZE"), "400x240");
  EXPECT_EQ(dlg->refresh_count(), refreshes + 1);
  const auto calls = shell.calls();
  ASSERT_GE(calls.size(), 3u);
  // The order is the point: the view is held before the layout is applied and released only
  // afterwards.
  EXPECT_EQ((std::vector<std::string>(calls.end() - 3, calls.end())),
            (std::vector<std::string>{"hold", "apply", "release"}));
  // Already the view's size: left alone.
  ASSERT_EQ(h->run("ifs.ui.set_layout(nil)"), "");
  EXPECT_EQ(dlg->refresh_count(), refreshes + 1);
}

TEST_F(AppApiTest, IupHostsDialogsInPanesTheDesignViewOrTheMainWindow) {
  start();
  ASSERT_EQ(h->run("pane_dlg = iup.dialog{title = 'Tools'}\nifs.iup(pane_dlg, 'pane')\n"
                   "view_dlg = iup.dialog{}\nifs.iup(view_dlg, 'v')\n"
                   "main_dlg = iup.dialog{}\nifs.iup(main_dlg)\n"
                   "num_dlg = iup.dialog{}\nifs.iup(num_dlg, 1)"),
            "");
  ASSERT_EQ(shell.panes.size(), 1u);
  const auto& pane = *shell.panes[0];
  EXPECT_EQ(pane.title, "Tools");
  EXPECT_EQ(pane.width, 200);
  EXPECT_EQ(pane.height, 200);
  auto p = element("pane_dlg");
  EXPECT_EQ(pane.dialog, p);
  EXPECT_EQ(p->get("NATIVEPARENT"), shell.handle_text(shell.panes[0].get()));
  EXPECT_EQ(p->get("CONTROL"), "YES");
  // The dialog is made 20 narrower and 30 lower than its pane of 200x200.
  EXPECT_EQ(p->get("RASTERSIZE"), "180x170");
  EXPECT_EQ(p->get("VISIBLE"), "YES");
  EXPECT_EQ(p->get("X") + "," + p->get("Y"), "0,0");

  auto v = element("view_dlg");
  EXPECT_EQ(shell.design_view_element(), v);
  EXPECT_EQ(v->get("NATIVEPARENT"), shell.handle_text(shell.view_handle()));
  EXPECT_EQ(v->get("CONTROL"), "YES");
  EXPECT_EQ(v->get("VISIBLE"), "YES");

  // Both no mode and a mode of 1 choose the main window. There the dialog gets a native parent but
  // no CONTROL attribute, unlike the dialogs embedded in a pane or the view.
  for (const char* name : {"main_dlg", "num_dlg"}) {
    auto m = element(name);
    EXPECT_EQ(m->get("NATIVEPARENT"), shell.handle_text(shell.main_handle())) << name;
    EXPECT_FALSE(m->has("CONTROL")) << name;
  }

  // A call without arguments detaches the dialog from the pane, while the pane itself stays in the
  // shell's list.
  ASSERT_EQ(h->run("ifs.iup()"), "");
  EXPECT_EQ(shell.panes[0]->dialog, nullptr);
  EXPECT_EQ(shell.off_thread_calls(), 0);

  EXPECT_NE(h->run("ifs.iup(pane_dlg, 'p', 3)").find("expected 1-2 arguments"), std::string::npos);
  EXPECT_NE(h->run("ifs.iup(5)").find("iuphandle expected, got number"), std::string::npos);
  // A destroyed dialog is no dialog.
  EXPECT_NE(h->run("iup.Destroy(main_dlg) ifs.iup(main_dlg)").find("iuphandle expected"), std::string::npos);
}

TEST_F(AppApiTest, EditorObjectsActOnTheSourceEditor) {
  start();
  shell.editor = "old text";
  // ifs.editor can be called or used as a class with new, and both objects act on the one editor
  // text: e clears it and writes "x = " and 42, then f adds the newline.
  ASSERT_EQ(h->run("local e = ifs.editor()\ne:ClearAll()\ne:AppendText('x = ')\ne:AppendText(42)\n"
                   "local f = ifs.editor:new()\nf:AppendText('\\n')\n"
                   "same_class = getmetatable(e) == ifs.editor\n"
                   "text = tostring(e)"),
            "");
  EXPECT_EQ(shell.editor, "x = 42\n");
  EXPECT_EQ(eval("same_class"), "true");
  EXPECT_EQ(eval("text:match('^editor %((.-)%)$') ~= nil"), "true");
  // Called with a dot, the method gets 5 as its object, so the type of the object itself is
  // checked.
  EXPECT_NE(h->run("ifs.editor.ClearAll(5)").find("editor expected, got number"), std::string::npos);
  EXPECT_NE(h->run("ifs.editor():AppendText({})").find("string expected, got table"), std::string::npos);
}

TEST_F(AppApiTest, ParentWindowStartAndStopOnTheWindowsThread) {
  start();
  ASSERT_EQ(h->run("dlg = iup.dialog{}\nifs.system.set_parent_wnd(dlg)\nifs.system.set_parent_wnd()"), "");
  EXPECT_EQ(element("dlg")->get("NATIVEPARENT"), shell.handle_text(shell.main_handle()));
  EXPECT_EQ(eval("ifs.system.start('scene.olm')"), "true");
  EXPECT_EQ(eval("ifs.system.start(12)"), "true");
  EXPECT_EQ(eval("ifs.system.start({})"), "true");
  // When the window refuses to start, the script gets no value at all instead of false, which eval
  // shows as an empty text.
  shell.start_result = false;
  EXPECT_EQ(eval("ifs.system.start()"), "");  // nothing returned
  ASSERT_EQ(h->run("ifs.system.stop()"), "");
  // Giving a dialog disables the main window and the call without one enables it again. A number
  // is passed on as text, while a table counts as no file name, shown as "-".
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"disable", "enable", "start scene.olm", "start 12",
                                                     "start -", "start -", "stop"}));
  EXPECT_NE(h->run("ifs.system.set_parent_wnd(1)").find("iuphandle expected"), std::string::npos);
}

TEST_F(AppApiTest, WithoutAWindowTheFunctionsDoNothing) {
  // Leaves the shell unattached, so each function below meets a host without a window.
  start("", false);
  ASSERT_EQ(h->run("dlg = iup.dialog{title = 'T'}\n"
                   "for _, mode in ipairs{'p', 'v', 'm'} do ifs.iup(dlg, mode) end\n"
                   "ifs.iup()\n"
                   "ifs.system.set_parent_wnd(dlg)\nifs.system.set_parent_wnd()\n"
                   "local e = ifs.editor() e:ClearAll() e:AppendText('x')\n"
                   "ifs.ui.set_layout{{'A', 0, 0, 1, 1, 1, 1, 1}}\n"
                   "ifs.system.stop()"),
            "");
  EXPECT_EQ(eval("ifs.system.start('x')"), "");
  EXPECT_EQ(eval("ifs.ui.get_layout()"), "nil");
  // The title is the only attribute left, so none of the hosting modes or parent calls wrote a
  // parent, a size or a visibility to the dialog.
  EXPECT_EQ(element("dlg")->attributes(), (std::map<std::string, std::string>{{"TITLE", "T"}}));
  EXPECT_TRUE(shell.calls().empty());
}

}  // namespace
}  // namespace olm
