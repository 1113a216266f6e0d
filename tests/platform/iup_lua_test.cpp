// The iup module headless: elements, attributes, callbacks, images.
#include "platform/iup_lua.h"

#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "platform/lua_lock.h"
#include "platform/lua_modules.h"
#include "platform/message_queue.h"
#include "tests/platform/lua_testing.h"

namespace olm::platform {
namespace {

using testing::run_chunk;

// Each test gets a new fixture, and so a new Lua state, which keeps globals such as ok or dlg from
// leaking between tests. Tests build elements by running Lua chunks, then check them from both
// sides: eval() reads what Lua sees, element() fetches the C++ object behind a global.
class IupTest : public ::testing::Test {
 protected:
  IupTest() {
    L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_iup(L);
    // Calling luaopen_iup directly leaves its results on this stack, so the stack is emptied
    // before the first test uses it.
    lua_settop(L, 0);
  }
  ~IupTest() override { close_lua_state(L); }
  std::string eval(const std::string& expr) {
    // Wrapping the expression in tostring gives every result a text form, so nil compares as "nil"
    // and lua_tostring below has a string to return.
    const std::string err = run_chunk(L, "__v = tostring(" + expr + ")");
    // A failing expression comes back as text, so the caller's EXPECT_EQ shows the Lua error as a
    // mismatch.
    if (!err.empty()) return "error: " + err;
    lua_getglobal(L, "__v");
    std::string s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
  }
  // Returns null once the handle is destroyed, even though the Lua global still holds a value; the
  // destroy test relies on this.
  std::shared_ptr<iup::Element> element(const char* global) {
    lua_getglobal(L, global);
    auto e = iup::to_element(L, -1);
    lua_pop(L, 1);
    return e;
  }
  lua_State* L;
};

TEST_F(IupTest, ConstructorsTakeChildrenAttributesAndCallbacks) {
  // Positional entries become children and named ones attributes, while a function under a
  // callback name becomes that callback.
  ASSERT_EQ(run_chunk(L,
                      "ok = iup.button{title = 'OK', action = function(self) clicked = self end}\n"
                      "dlg = iup.dialog{iup.vbox{iup.label{title = 'x'}, ok; gap = 4}; title = 'Tools',"
                      " rastersize = '200x100'}"),
            "");
  auto dlg = element("dlg");
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->kind(), iup::element_kind::dialog);
  EXPECT_EQ(dlg->get("title"), "Tools");
  // The size is asserted, not just expected, because the next line indexes the vector.
  ASSERT_EQ(dlg->children().size(), 1u);
  auto box = dlg->children()[0];
  EXPECT_EQ(box->kind(), iup::element_kind::vbox);
  // The number 4 written as lower-case gap is stored as text and found under the upper-case name.
  EXPECT_EQ(box->get("GAP"), "4");
  ASSERT_EQ(box->children().size(), 2u);
  EXPECT_EQ(box->children()[1], element("ok"));
  EXPECT_EQ(box->parent(), dlg);
  // Lua sees attributes in any case, and callbacks by their names.
  EXPECT_EQ(eval("dlg.RasterSize"), "200x100");
  EXPECT_EQ(eval("type(ok.action)"), "function");
  EXPECT_EQ(eval("ok.action == ok.ACTION"), "true");
  EXPECT_EQ(eval("dlg.nothing"), "nil");
  EXPECT_EQ(eval("iup.GetClassName(ok)"), "button");
  // Fires the callback from C++; the self it passes must compare equal to the handle Lua already
  // holds in ok.
  iup::call_callback(element("ok"), "action");
  EXPECT_EQ(eval("clicked == ok"), "true");
}

TEST_F(IupTest, AttributesAreSetReadAndRemoved) {
  ASSERT_EQ(run_chunk(L,
                      "t = iup.text{}\n"
                      "t.value = 12\n"
                      "iup.SetAttribute(t, 'Expand', 'YES')\n"
                      "iup.ShowXY(t, 3, 4)\n"
                      "t.value = nil"),
            "");
  auto t = element("t");
  // Comparing the whole map also proves that assigning nil removed VALUE instead of leaving an
  // empty entry, and that ShowXY stored its position as text.
  EXPECT_EQ(t->attributes(), (std::map<std::string, std::string>{
                                 {"EXPAND", "YES"}, {"VISIBLE", "YES"}, {"X", "3"}, {"Y", "4"}}));
  EXPECT_EQ(eval("iup.GetAttribute(t, 'expand')"), "YES");
  EXPECT_EQ(eval("iup.GetAttribute(t, 'value')"), "nil");
  ASSERT_EQ(run_chunk(L, "iup.Hide(t)"), "");
  EXPECT_EQ(t->get("VISIBLE"), "NO");
  EXPECT_NE(run_chunk(L, "t.value = {}").find("string expected, got table"), std::string::npos);
}

TEST_F(IupTest, AttributesMayNameOtherElements) {
  // The doubled backslashes reach Lua as single ones, giving four bytes: exactly one RGBA pixel.
  ASSERT_EQ(run_chunk(L, "img = iup.ImageRGBA(1, 1, '\\1\\2\\3\\4')\n"
                         "b = iup.button{image = img}\n"
                         "same = b.image == img"),
            "");
  auto b = element("b");
  EXPECT_EQ(b->get_handle("IMAGE"), element("img"));
  // rfind with position 0 tests for a prefix, since the rest of the handle's text varies.
  EXPECT_EQ(b->get("IMAGE").rfind("IUP(image): ", 0), 0u) << b->get("IMAGE");
  EXPECT_EQ(eval("same"), "true");
  // A plain string replaces the element reference as well as the text, so no stale handle stays
  // behind.
  ASSERT_EQ(run_chunk(L, "b.image = 'plain'"), "");
  EXPECT_EQ(b->get_handle("IMAGE"), nullptr);
  EXPECT_EQ(b->get("IMAGE"), "plain");
}

TEST_F(IupTest, DestroyEndsAHandleAndItsChildren) {
  ASSERT_EQ(run_chunk(L, "child = iup.label{}\nparent = iup.vbox{child}\niup.Destroy(parent)"), "");
  EXPECT_EQ(element("parent"), nullptr);
  EXPECT_EQ(element("child"), nullptr);
  EXPECT_EQ(eval("tostring(child)"), "IUP(destroyed)");
  // Each chunk uses a dead handle in a different place: as an argument, as an assignment target,
  // as the child to append and as a constructor's child.
  const char* calls[] = {"iup.Show(child)", "child.title = 'x'", "iup.Append(iup.vbox{}, parent)",
                         "iup.dialog{child}"};
  for (const char* c : calls) EXPECT_NE(run_chunk(L, c), "") << c;
  EXPECT_NE(run_chunk(L, "iup.Show(5)").find("iuphandle expected, got number"), std::string::npos);
}

TEST_F(IupTest, AppendMovesAnElementToItsNewParent) {
  // The second Append needs no detach first: x leaves a's children and its parent becomes b.
  ASSERT_EQ(run_chunk(L, "a = iup.vbox{}\nb = iup.hbox{}\nx = iup.label{}\n"
                         "iup.Append(a, x)\niup.Append(b, x)"),
            "");
  EXPECT_TRUE(element("a")->children().empty());
  ASSERT_EQ(element("b")->children().size(), 1u);
  EXPECT_EQ(element("x")->parent(), element("b"));
}

TEST_F(IupTest, ImagesFromStringsOrTables) {
  // Two RGB pixels need six values; the last, 300, is clamped to 255 rather than wrapped to 44.
  ASSERT_EQ(run_chunk(L, "rgb = iup.ImageRGB(2, 1, {1, 2, 3, 4, 5, 300})\n"
                         "rgba = iup.ImageRGBA(1, 1, '\\1\\2\\3\\4')"),
            "");
  EXPECT_EQ(element("rgb")->image().pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 255}));
  EXPECT_EQ(element("rgba")->image().bytes_per_pixel, 4);
  EXPECT_EQ(eval("rgb.bpp .. ' ' .. rgba.bpp .. ' ' .. rgb.width"), "24 32 2");
  // Too few table values, a string one byte short, a zero width and missing pixels must all raise
  // errors.
  const char* bad[] = {"iup.ImageRGB(2, 1, {1, 2})", "iup.ImageRGBA(1, 1, 'abc')",
                       "iup.ImageRGB(0, 1, '')", "iup.ImageRGB(1, 1)"};
  for (const char* b : bad) EXPECT_NE(run_chunk(L, b), "") << b;
}

TEST_F(IupTest, RedrawCallsTheActionAndCloseEndsTheLoop) {
  MessageQueue q;
  MessageQueue::bind_current(&q);
  ASSERT_EQ(run_chunk(L, "c = iup.canvas{}\n"
                         "function c:action(x, y) draws = (draws or 0) + 1 return iup.CLOSE end\n"
                         "iup.Redraw(c)\n"
                         "result = iup.LoopStep()"),
            "");
  // The binding points at the local q, so it is cleared before q goes out of scope.
  MessageQueue::bind_current(nullptr);
  EXPECT_EQ(eval("draws"), "1");
  EXPECT_EQ(eval("result == iup.CLOSE"), "true");  // the callback's CLOSE quit the loop
}

TEST_F(IupTest, PopupRunsTheLoopUntilItQuits) {
  MessageQueue q;
  MessageQueue::bind_current(&q);
  std::string shown;
  // Posted before dlg exists; the lookup happens when Popup's loop runs the job, so it sees the
  // dialog while shown.
  q.post(make_job([&] { shown = element("dlg")->get("VISIBLE"); }));
  // Quitting up front lets Popup end by itself, yet the job posted earlier still runs first.
  q.quit();
  ASSERT_EQ(run_chunk(L, "dlg = iup.dialog{}\niup.Popup(dlg)\nafter = dlg.visible"), "");
  MessageQueue::bind_current(nullptr);
  EXPECT_EQ(shown, "YES");
  EXPECT_EQ(eval("after"), "NO");
}

TEST_F(IupTest, RefreshAtANewSizeCallsResize) {
  ASSERT_EQ(run_chunk(L, "d = iup.dialog{rastersize = '30x20'}\n"
                         "function d:resize_cb(w, h) sizes = (sizes or '') .. w .. 'x' .. h .. ' ' end\n"
                         "iup.Refresh(d) iup.Refresh(d)\n"
                         "d.rastersize = '40x20' iup.Refresh(d)"),
            "");
  // Three refreshes give two calls: the second finds 30x20 unchanged and skips resize_cb.
  EXPECT_EQ(eval("sizes"), "30x20 40x20 ");
  EXPECT_EQ(element("d")->refresh_count(), 3);
}

TEST_F(IupTest, ControlsHaveTheirDefaultsCreationArgumentsAndItemHelpers) {
  ASSERT_EQ(run_chunk(L, "v = iup.val{'VERTICAL'}\n"
                         "t = iup.toggle{}\n"
                         "l = iup.list{'a', 'b'; value = 2}\n"),
            "");
  const struct {
    const char* chunk;
    const char* expr;
    const char* value;
  } cases[] = {
      {"", "v.orientation .. ' ' .. v.value .. ' ' .. v.min .. ' ' .. v.max", "VERTICAL 0 0 1"},
      {"", "t.value", "OFF"},
      {"t.value = 'TOGGLE'", "t.value", "ON"},
      {"t.value = 'toggle'", "t.value", "OFF"},
      {"t.value = 'yes'", "t.value", "ON"},
      {"", "l.count .. l[1] .. l[2] .. l.value", "2ab2"},
      {"l.appenditem = 'c'", "l.count .. l[3]", "3c"},
      {"l.insertitem1 = 'z'", "l[1] .. l[2] .. l[3] .. l[4]", "zabc"},
      {"l.removeitem = 2", "l.count .. l[1] .. l[2] .. l[3]", "3zbc"},
      {"l[2] = nil", "l.count .. l[1] .. tostring(l[2])", "1znil"},
      {"l.removeitem = 'ALL'", "l.count .. tostring(l[1])", "0nil"},
  };
  // Order matters, as each chunk works on what earlier ones left. The list goes a b, a b c, z a b
  // c, z b c, then only z, because setting item 2 to nil also drops those after it.
  for (const auto& c : cases) {
    ASSERT_EQ(run_chunk(L, c.chunk), "") << c.chunk;
    EXPECT_EQ(eval(c.expr), c.value) << c.chunk;
  }
  EXPECT_NE(run_chunk(L, "iup.button{'x'}").find("item 1 is no iup handle"), std::string::npos);
}

// Headless the dialogs stay elements: Show and Hide reach the presenter the
// window would be, the close box asks close_cb, and Popup returns once the
// dialog is hidden.
TEST_F(IupTest, ThePresenterHearsShownDialogsAndPopupEndsWhenClosed) {
  std::vector<std::string> heard;
  iup::set_dialog_presenter([&](const std::shared_ptr<iup::Element>& d) {
    heard.push_back(d->get("TITLE") + "=" + d->get("VISIBLE"));
  });
  MessageQueue q;
  MessageQueue::bind_current(&q);
  // The first close_cb call returns IGNORE and keeps the dialog open; the second returns nothing,
  // which lets it close.
  ASSERT_EQ(run_chunk(L, "d = iup.dialog{title = 'D'}\n"
                         "hosted = iup.dialog{title = 'H', control = 'YES'}\n"
                         "iup.Show(d) iup.Show(hosted) iup.Hide(d)\n"
                         "function d:close_cb() asked = (asked or 0) + 1\n"
                         "  if asked == 1 then return iup.IGNORE end end"),
            "");
  auto d = element("d");
  // The first close is refused; the second hides the dialog and ends Popup.
  q.post(make_job([&] { iup::request_close(d); }));
  // Runs between the two close requests and records that the refused one left the dialog visible.
  q.post(make_job([&] { heard.push_back(std::string("still ") + d->get("VISIBLE")); }));
  q.post(make_job([&] { iup::request_close(d); }));
  ASSERT_EQ(run_chunk(L, "result = iup.Popup(d)\n"), "");
  MessageQueue::bind_current(nullptr);
  // The presenter captures heard by reference, so it is removed before that vector is destroyed.
  iup::set_dialog_presenter(nullptr);
  EXPECT_EQ(eval("asked .. ' ' .. result .. ' ' .. d.visible .. ' ' .. d.modal"), "2 0 NO NO");
  // The hosted dialog H, with control set to YES, never reaches the presenter. D is heard for
  // Show, Hide and Popup, then twice as hidden by the time Popup has returned.
  EXPECT_EQ(heard, (std::vector<std::string>{"D=YES", "D=NO", "D=YES", "still YES", "D=NO", "D=NO"}));
}

TEST_F(IupTest, CallbackErrorsGoToTheHandler) {
  std::vector<std::string> errors;
  iup::set_callback_error_handler([&](const std::string& e) { errors.push_back(e); });
  // Level 0 keeps Lua from prefixing the source position, so the handler receives exactly "broke".
  ASSERT_EQ(run_chunk(L, "b = iup.button{action = function() error('broke', 0) end}"), "");
  iup::call_callback(element("b"), "action");
  iup::set_callback_error_handler(nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"broke"});
}

TEST(IupSize, ParsesWidthByHeight) {
  const struct {
    const char* text;
    bool ok;
    int w, h;
  } cases[] = {{"200x100", true, 200, 100}, {"3X4", true, 3, 4}, {"x1", false, 0, 0},
               {"10x", false, 0, 0},        {"10x5y", false, 0, 0}, {"", false, 0, 0}};
  for (const auto& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(iup::parse_size(c.text, w, h), c.ok) << c.text;
    // The outputs are compared only after a successful parse; their values after a failure are
    // left open.
    if (c.ok) {
      EXPECT_EQ(iup::format_size(w, h), iup::format_size(c.w, c.h)) << c.text;
    }
  }
}

}  // namespace
}  // namespace olm::platform
