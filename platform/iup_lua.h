// What other folders use of the iup module: handles of elements on the Lua
// side, images, and callbacks fired from any thread.
#ifndef OLM_PLATFORM_IUP_LUA_H
#define OLM_PLATFORM_IUP_LUA_H

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/iup_element.h"

struct lua_State;

namespace olm::platform {
class MessageQueue;
}

namespace olm::platform::iup {

// The element of the handle at index; null for anything else, a destroyed
// handle included.
std::shared_ptr<Element> to_element(lua_State* L, int index);
// As to_element, but raises "iuphandle expected, got <type>".
std::shared_ptr<Element> check_element(lua_State* L, int arg);
// Pushes the element's one handle (made at first use).
void push_element(lua_State* L, const std::shared_ptr<Element>& element);
// Makes an image element of the calling thread and pushes its handle.
std::shared_ptr<Element> push_image(lua_State* L, ImageData data);

// Calls the element's Lua callback `name` (self first, then args) on the
// element's owner thread: at once when called there, otherwise posted to the
// owner's queue. An element whose owner has no queue takes calls only on its
// own thread; elsewhere the call is dropped. A callback that returns
// iup.CLOSE ends the owner's innermost message loop; its errors are printed.
using Arg = std::variant<double, std::string>;
void call_callback(const std::shared_ptr<Element>& element, std::string name,
                   std::vector<Arg> args = {});

// IupRefresh: lays the element out again; when its RASTERSIZE changed since
// the last layout, its resize_cb(width, height) follows, as a window's
// resize calls it.
void refresh(const std::shared_ptr<Element>& element);

// The close box of a dialog the window shows: on the dialog's own thread its
// close_cb runs (when it has one); unless that returns iup.IGNORE the dialog
// is hidden, which also ends a Popup of it.
void request_close(const std::shared_ptr<Element>& dialog);

// The window shows dialogs that are not hosted in a pane or the design view
// as windows of their own: the presenter hears of every Show, ShowXY, Popup,
// Hide and Destroy of such a dialog (VISIBLE tells which), on the calling
// thread. Headless there is none and nothing shows. Null removes it.
using DialogPresenter = std::function<void(const std::shared_ptr<Element>& dialog)>;
void set_dialog_presenter(DialogPresenter presenter);

// A thread whose own event loop serves its queue (the window's) runs the
// loop of a Popup through this: it handles events until done() holds. Other
// threads dispatch their queue. Null removes it.
using ModalLoop = std::function<void(const std::function<bool()>& done)>;
void set_modal_loop(MessageQueue* queue, ModalLoop loop);

// Where the errors of callbacks go (called on the callback's thread, with the
// error message); without a handler they are printed. Null removes it.
void set_callback_error_handler(std::function<void(const std::string& error)> handler);

// A queue whose thread takes callbacks only at times (the script thread,
// during runs): callbacks for its elements are dropped while the gate says
// no, when they are fired and again when they would run. Null removes it.
void set_callback_gate(MessageQueue* queue, std::function<bool()> gate);

}  // namespace olm::platform::iup

#endif
