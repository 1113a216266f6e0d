// The elements of the iup module.
#include "platform/iup_element.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/gl_context.h"
#include "platform/kind_table.h"
#include "platform/threads.h"

namespace olm::platform::iup {
namespace {

// Folds the keys of attributes_ and handles_, so "Title" and "TITLE" are one entry. The cast to
// unsigned char matters because toupper is undefined for negative char values.
std::string upper(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

constexpr int kDefaultCanvasSide = 100;

}  // namespace

namespace {

struct element_kind_row {
  element_kind kind;
  const char* name;
  bool constructed;
  bool takes_texts;
};

// row_of indexes this table by the enum's value, so the rows must keep the enum's order.
constexpr element_kind_row kElementKinds[] = {
    {element_kind::dialog, "dialog", true, false},     {element_kind::vbox, "vbox", true, false},
    {element_kind::hbox, "hbox", true, false},         {element_kind::label, "label", true, false},
    {element_kind::button, "button", true, false},     {element_kind::text, "text", true, false},
    {element_kind::toggle, "toggle", true, false},     {element_kind::val, "val", true, true},
    {element_kind::list, "list", true, true},          {element_kind::canvas, "canvas", true, false},
    {element_kind::glcanvas, "glcanvas", true, false}, {element_kind::image, "image", false, false},
};
static_assert(one_row_per_kind(kElementKinds), "every element_kind has its row, in order");

// There is no bounds check: element_kind::count has no row and must not be passed.
const element_kind_row& row_of(element_kind k) { return kElementKinds[static_cast<std::size_t>(k)]; }

}  // namespace

const char* element_kind_name(element_kind k) { return row_of(k).name; }
bool element_kind_constructed(element_kind k) { return row_of(k).constructed; }
bool element_kind_takes_texts(element_kind k) { return row_of(k).takes_texts; }

// owner_thread_ is taken from the running thread by its member initializer, so an element has to
// be constructed on the thread that will own it.
Element::Element(element_kind kind, MessageQueue* owner, lua_State* owner_state)
    : kind_(kind), owner_(owner), owner_state_(owner_state) {}

// Defaulted here and not in the header, where GlContext is only declared: unique_ptr needs the
// complete type to delete it.
Element::~Element() = default;

std::string Element::get(std::string_view name) const {
  const std::string key = upper(name);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = attributes_.find(key);
  return it == attributes_.end() ? std::string() : it->second;
}

bool Element::has(std::string_view name) const {
  const std::string key = upper(name);
  std::lock_guard<std::mutex> lock(mutex_);
  return attributes_.count(key) != 0;
}

void Element::set(std::string_view name, std::string value) {
  store(name, std::move(value));
  notify(upper(name));
}

// Drops any handle under the name as well, or get_handle would go on returning an element that the
// text no longer names.
void Element::store(std::string_view name, std::string value) {
  const std::string key = upper(name);
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(key);
  if (value.empty())
    attributes_.erase(key);
  else
    attributes_[key] = std::move(value);
}

// Names are compared exactly, without folding, so callers pass them in lower case. Erasing first
// keeps a name in the list at most once.
void Element::set_has_callback(std::string_view name, bool has) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(callbacks_, name);
  if (has) callbacks_.emplace_back(name);
}

bool Element::has_callback(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(callbacks_.begin(), callbacks_.end(), name) != callbacks_.end();
}

// A null element goes through set with an empty value, which removes both the text and the handle.
void Element::set_handle(std::string_view name, std::shared_ptr<Element> element) {
  if (!element) {
    set(name, "");
    return;
  }
  const std::string key = upper(name);
  char text[64];
  std::snprintf(text, sizeof text, "IUP(%s): %p", element->kind_name(), static_cast<void*>(element.get()));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    attributes_[key] = text;
    handles_[key] = std::move(element);
  }
  // Outside the block above because notify takes mutex_ itself, and the mutex is not recursive.
  notify(key);
}

std::shared_ptr<Element> Element::get_handle(std::string_view name) const {
  const std::string key = upper(name);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(key);
  return it == handles_.end() ? nullptr : it->second;
}

std::map<std::string, std::string> Element::attributes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {attributes_.begin(), attributes_.end()};
}

// Detaching first keeps a child in one children_ list at a time; appending it again to the same
// parent moves it to the end. The child's lock is released before the parent's is taken.
void Element::append(const std::shared_ptr<Element>& child) {
  if (!child || child.get() == this) return;
  child->detach();
  {
    std::lock_guard<std::mutex> lock(child->mutex_);
    child->parent_ = weak_from_this();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  children_.push_back(child);
}

std::vector<std::shared_ptr<Element>> Element::children() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return children_;
}

std::shared_ptr<Element> Element::parent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parent_.lock();
}

// Takes the parent out under this element's lock, then edits the parent's list under the parent's
// lock. The two are never held together, so threads working on both ends of the tree cannot
// deadlock here. p keeps the parent alive meanwhile.
void Element::detach() {
  std::shared_ptr<Element> p;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    p = parent_.lock();
    parent_.reset();
  }
  if (!p) return;
  std::lock_guard<std::mutex> lock(p->mutex_);
  std::erase_if(p->children_, [this](const std::shared_ptr<Element>& c) { return c.get() == this; });
}

void Element::refresh() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++refreshes_;
  }
  // The empty name tells the listener that this is a refresh and not an attribute change.
  notify("");
}

// The recorded size starts at -1 by -1, so a first 200 by 100 returns true and a second one false.
// The module's refresh relies on this to call resize_cb only when the size changes.
bool Element::take_size(int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (width == laid_out_width_ && height == laid_out_height_) return false;
  laid_out_width_ = width;
  laid_out_height_ = height;
  return true;
}

int Element::refresh_count() const { return read_locked(mutex_, refreshes_); }
void Element::set_listener(Listener listener) { write_locked(mutex_, listener_, std::move(listener)); }

// Calls a copy of the listener, so one being replaced on another thread may still get this call.
void Element::notify(std::string_view attribute) {
  const Listener l = read_locked(mutex_, listener_);
  if (l) l(*this, attribute);
}

void Element::set_image(ImageData data) { write_locked(mutex_, image_, std::move(data)); }
ImageData Element::image() const { return read_locked(mutex_, image_); }

bool Element::gl_make_current(std::string& error) {
  int w = kDefaultCanvasSide, h = kDefaultCanvasSide;
  // The result can be ignored: on failure parse_size leaves w and h at their defaults. RASTERSIZE
  // is read again at each call, so a new size takes effect at the next one.
  parse_size(get("RASTERSIZE"), w, h);
  if (!gl_) {
    gl_ = GlContext::create(w, h, error);
    return gl_ != nullptr;
  }
  if (!gl_->make_current()) {
    error = "the canvas's context is current on another thread";
    return false;
  }
  if ((w != gl_->width() || h != gl_->height()) && !gl_->resize(w, h)) {
    error = "cannot give the canvas " + format_size(w, h) + " pixels";
    return false;
  }
  return true;
}

// Fails before the first gl_make_current. When the pixels cannot be read, the last frame and its
// serial stay as they were and no listener is called.
bool Element::gl_swap_buffers() {
  if (!gl_) return false;
  Frame f;
  f.width = gl_->width();
  f.height = gl_->height();
  // Four bytes a pixel, 40000 for 100 by 100; the casts make the product size_t instead of int.
  f.rgba.resize(std::size_t(f.width) * std::size_t(f.height) * 4);
  if (!gl_->read_pixels(f.rgba)) return false;
  // The context is current only while the canvas draws: a thread that ends
  // with a context current leaves it behind in the driver.
  gl_->release_current();
  FrameListener l;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    f.serial = frame_.serial + 1;
    frame_ = f;
    l = frame_listener_;
  }
  // Called after the lock is released, with the local copy, so the listener may call frame().
  if (l) l(f);
  return true;
}

Frame Element::frame() const { return read_locked(mutex_, frame_); }

void Element::set_frame_listener(FrameListener listener) {
  write_locked(mutex_, frame_listener_, std::move(listener));
}

// Stops at the first gap: with "1", "2" and "4" set, the result has two items.
std::vector<std::string> list_items(const Element& e) {
  std::vector<std::string> items;
  for (int i = 1;; ++i) {
    const std::string key = std::to_string(i);
    if (!e.has(key)) return items;
    items.push_back(e.get(key));
  }
}

// A stored value wins over the computed COUNT and the defaults. On false, value is left untouched.
bool read_attribute(const Element& e, std::string_view name, std::string& value) {
  const std::string key = upper(name);
  if (e.has(key)) {
    value = e.get(key);
    return true;
  }
  const element_kind kind = e.kind();
  if (kind == element_kind::list && key == "COUNT") {
    value = std::to_string(list_items(e).size());
    return true;
  }
  const char* fallback = nullptr;
  if (kind == element_kind::val) {
    if (key == "VALUE" || key == "MIN") fallback = "0";
    if (key == "MAX") fallback = "1";
  } else if (kind == element_kind::toggle && key == "VALUE") {
    fallback = "OFF";
  }
  if (!fallback) return false;
  value = fallback;
  return true;
}

namespace {

// The whole key must be a number from 1 up: "2" passes, while "", "0" and "2x" do not.
bool is_item_number(std::string_view key, int& n) {
  auto r = std::from_chars(key.data(), key.data() + key.size(), n);
  return r.ec == std::errc() && r.ptr == key.data() + key.size() && n >= 1;
}

// Rewrites the items from "1" and removes the old ones past the new end: {a, c} with old_count 3
// sets "1" and "2" and clears "3". It uses set because write_attribute would treat the empty value
// as a truncation.
void set_items(Element& e, const std::vector<std::string>& items, std::size_t old_count) {
  for (std::size_t i = 0; i < items.size(); ++i) e.set(std::to_string(i + 1), items[i]);
  for (std::size_t i = items.size(); i < old_count; ++i) e.set(std::to_string(i + 1), "");
}

}  // namespace

void write_attribute(Element& e, std::string_view name, std::string value) {
  const std::string key = upper(name);
  if (e.kind() == element_kind::toggle && key == "VALUE") {
    const std::string v = upper(value);
    if (v == "TOGGLE") {
      std::string now;
      read_attribute(e, key, now);
      // An unset toggle reads as OFF, so its first TOGGLE gives ON.
      value = now == "ON" ? "OFF" : "ON";
    } else if (v == "YES" || v == "ON" || v == "1") {
      value = "ON";
    } else if (v == "NO" || v == "OFF" || v == "0") {
      value = "OFF";
    }
    e.set(key, std::move(value));
    return;
  }
  if (e.kind() == element_kind::list) {
    std::vector<std::string> items = list_items(e);
    const std::size_t count = items.size();
    int n = 0;
    if (key == "APPENDITEM") {
      e.set(std::to_string(count + 1), std::move(value));
      return;
    }
    // The prefix is 10 characters long and the rest is the position: INSERTITEM2 with X turns {a,
    // b} into {a, X, b}. A position past the last item is ignored.
    if (key.rfind("INSERTITEM", 0) == 0 && is_item_number(std::string_view(key).substr(10), n)) {
      if (std::size_t(n) > count) return;
      items.insert(items.begin() + (n - 1), std::move(value));
      set_items(e, items, count);
      return;
    }
    // REMOVEITEM is a command and is not stored. Removing 2 from {a, b, c} leaves {a, c}; a number
    // past the end does nothing.
    if (key == "REMOVEITEM") {
      if (upper(value) == "ALL") {
        set_items(e, {}, count);
      } else if (is_item_number(value, n) && std::size_t(n) <= count) {
        items.erase(items.begin() + (n - 1));
        set_items(e, items, count);
      }
      return;
    }
    if (value.empty() && is_item_number(key, n)) {
      // Later items go too, since list_items would stop at the gap: clearing "2" of four items
      // leaves only "1".
      if (std::size_t(n) <= count) items.resize(std::size_t(n) - 1);
      set_items(e, items, count);
      return;
    }
  }
  e.set(key, std::move(value));
}

// Both numbers must fill their side of the x exactly, so "640x480" parses but "640x" and
// "640x480x2" do not. The outputs are written only on success, which gl_make_current needs for its
// default size.
bool parse_size(std::string_view text, int& width, int& height) {
  const auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  int w = 0, h = 0;
  const char* end = text.data() + text.size();
  auto rw = std::from_chars(text.data(), text.data() + x, w);
  auto rh = std::from_chars(text.data() + x + 1, end, h);
  if (rw.ec != std::errc() || rw.ptr != text.data() + x || rh.ec != std::errc() || rh.ptr != end)
    return false;
  width = w;
  height = h;
  return true;
}

std::string format_size(int width, int height) {
  // Two 32-bit numbers with signs take at most 22 characters, so 24 bytes with the x and the
  // terminator fit.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%dx%d", width, height);
  return buf;
}

}  // namespace olm::platform::iup
