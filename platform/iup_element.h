// The elements of the iup module: dialogs, boxes, controls, images and
// canvases, as plain objects that hold their attributes.
//
// An element belongs to the thread that created it: its Lua callbacks run
// there, delivered through that thread's message queue, whichever thread
// fires them. The window shows elements with widgets of its own: it hears of
// attribute changes through the listener and writes what the user changed
// back with store(), so the attributes always hold the widgets' state;
// headless nothing is shown and the attributes are all there is. Attributes are upper-case names with text values, read and
// written under the element's own mutex, so the window's thread may read
// what the script thread sets.
//
// A GL canvas draws into an offscreen OpenGL context on its owner's thread
// (GLMakeCurrent); GLSwapBuffers reads the picture back into the canvas's
// frame, which any thread may copy and which a listener hears about.
#ifndef OLM_PLATFORM_IUP_ELEMENT_H
#define OLM_PLATFORM_IUP_ELEMENT_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct lua_State;

namespace olm::platform {

class GlContext;
class MessageQueue;

namespace iup {

// A picture read back from a GL canvas: RGBA, row 0 at the bottom.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint64_t serial = 0;  // 1 for the first frame
};

// What an element is: the constructors of the module (iup.dialog{...} and
// the rest) and the images ImageRGB and ImageRGBA make. A kind is its row of
// kElementKinds (iup_element.cpp), which does not build without it, and its
// case in the window's widget builder (shell/iup_widgets.cpp), a switch
// without default.
enum class element_kind : std::uint8_t {
  dialog, vbox, hbox, label, button, text, toggle, val, list, canvas, glcanvas, image, count
};

// The kind's name: its constructor's, and what GetClassName gives.
const char* element_kind_name(element_kind k);
// Whether scripts make the kind with its constructor (images come from
// ImageRGB and ImageRGBA).
bool element_kind_constructed(element_kind k);
// Whether the strings and numbers among a constructor's array items are
// texts (a val's orientation, a list's items) rather than children.
bool element_kind_takes_texts(element_kind k);

// Pixels of an image element, rows top first, 3 or 4 bytes a pixel.
struct ImageData {
  int width = 0;
  int height = 0;
  int bytes_per_pixel = 4;
  std::vector<std::uint8_t> pixels;
};

class Element : public std::enable_shared_from_this<Element> {
 public:
  // owner: the creating thread's queue (null: callbacks run on the calling
  // thread); owner_state: that thread's Lua state, which runs the callbacks.
  Element(element_kind kind, MessageQueue* owner, lua_State* owner_state);
  ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  element_kind kind() const { return kind_; }
  const char* kind_name() const { return element_kind_name(kind_); }
  MessageQueue* owner() const { return owner_; }
  lua_State* owner_state() const { return owner_state_; }
  std::thread::id owner_thread() const { return owner_thread_; }

  // Attributes; names are folded to upper case. An empty value removes one.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  void set(std::string_view name, std::string value);
  // As set, without telling the listener: the window writes back what its
  // widget already shows.
  void store(std::string_view name, std::string value);
  std::map<std::string, std::string> attributes() const;
  // Attributes that name another element (a button's IMAGE): the text is
  // the element's name, and the element is kept alive with this one.
  void set_handle(std::string_view name, std::shared_ptr<Element> element);
  std::shared_ptr<Element> get_handle(std::string_view name) const;

  // The names of the Lua callbacks the element has (lower case), so that the
  // window knows without Lua which events to pass on.
  void set_has_callback(std::string_view name, bool has);
  bool has_callback(std::string_view name) const;

  // The tree of a dialog.
  void append(const std::shared_ptr<Element>& child);
  std::vector<std::shared_ptr<Element>> children() const;
  std::shared_ptr<Element> parent() const;
  void detach();  // from its parent

  // IupRefresh: lays the dialog out again. Headless it only counts.
  void refresh();
  int refresh_count() const;
  // Records the size the element is laid out at; true when it differs from
  // the last one recorded.
  bool take_size(int width, int height);

  // The window hears of attribute changes and refreshes (any thread). The
  // listener must not call back into the element.
  using Listener = std::function<void(Element&, std::string_view attribute)>;
  void set_listener(Listener listener);

  // Image elements.
  void set_image(ImageData data);
  ImageData image() const;

  // GL canvases, on the owner's thread: makes the canvas's context current,
  // sized by RASTERSIZE (or 100 by 100), creating it at first use. False with
  // the reason when no context can be had.
  bool gl_make_current(std::string& error);
  // Reads the drawn picture into the frame, tells the frame listener, and
  // leaves the thread with no current context.
  bool gl_swap_buffers();
  Frame frame() const;
  using FrameListener = std::function<void(const Frame&)>;
  void set_frame_listener(FrameListener listener);

 private:
  void notify(std::string_view attribute);

  const element_kind kind_;
  MessageQueue* const owner_;
  lua_State* const owner_state_;
  const std::thread::id owner_thread_ = std::this_thread::get_id();

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> attributes_;
  std::map<std::string, std::shared_ptr<Element>, std::less<>> handles_;
  std::vector<std::string> callbacks_;
  std::vector<std::shared_ptr<Element>> children_;
  std::weak_ptr<Element> parent_;
  int refreshes_ = 0;
  int laid_out_width_ = -1, laid_out_height_ = -1;
  Listener listener_;
  ImageData image_;
  Frame frame_;
  FrameListener frame_listener_;

  std::unique_ptr<GlContext> gl_;  // owner's thread only
};

// Attributes as scripts read and write them. Reading gives the defaults a
// control has before anything is set (a val's VALUE, MIN and MAX, a toggle's
// VALUE) and a list's COUNT; false when the attribute has no value. Writing
// turns a toggle's VALUE into ON or OFF ("TOGGLE" inverts it) and works the
// item helpers of a list (APPENDITEM, INSERTITEMn, REMOVEITEM, an item set
// to nothing removes it and those after it); every other name is set as is.
bool read_attribute(const Element& e, std::string_view name, std::string& value);
void write_attribute(Element& e, std::string_view name, std::string value);
// The items "1", "2", ... of a list, up to the first missing one.
std::vector<std::string> list_items(const Element& e);

// "WxH" as IUP writes sizes; false when the text is no such pair.
bool parse_size(std::string_view text, int& width, int& height);
std::string format_size(int width, int height);

}  // namespace iup
}  // namespace olm::platform

#endif
