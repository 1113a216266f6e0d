// A script pane: a dock widget that shows a script's dialog during a run.
//
// The pane keeps the dialog as a weak reference, so a dialog the script
// destroys is gone from the pane too; it shows what the dialog's GL canvas
// draws, and gives the dialog its client size, on the window's thread.
#ifndef OLM_SHELL_SCRIPT_PANE_H
#define OLM_SHELL_SCRIPT_PANE_H

#include <QDockWidget>
#include <memory>
#include <string>

#include "host/app/shell_interface.h"

namespace olm::shell {

class DesignView;

class ScriptPaneDock final : public QDockWidget, public ScriptPane {
 public:
  // id: the pane's number, from 1 in creation order.
  ScriptPaneDock(const std::string& title, int id, int width, int height, QWidget* parent);

  void* native_window() override;
  void client_size(int& width, int& height) override;
  void host(std::shared_ptr<platform::iup::Element> dialog) override;
  void forget();
  std::shared_ptr<platform::iup::Element> hosted() const;

  // The title's own bytes, as layouts name the pane.
  const std::string& title_bytes() const { return title_; }
  DesignView* view() const { return view_; }

  // What the last layout applied gave this pane.
  bool placed = false;
  bool shown = true;

 private:
  void give_size();

  std::string title_;
  DesignView* view_;
};

}  // namespace olm::shell

#endif
