// Documents: saving a scene's text and reading a run error's line.
#ifndef OLM_SHELL_DOCUMENT_H
#define OLM_SHELL_DOCUMENT_H

#include <QString>
#include <string>

namespace olm::shell {

// Writes the whole text or nothing: the old file stays as it was when the
// write fails. False with the reason.
bool save_text(const QString& path, const std::string& text, QString& why);

// The line a run error names: the number after its first "]:" (as in
// "[string \"...\"]:3: boom"), 0 when there is none.
int error_line(const std::string& error);

// The progress bar's whole percent for a fraction: 0..100, NaN 0.
int progress_percent(double fraction);

// The first line of a text.
std::string first_line(const std::string& text);

}  // namespace olm::shell

#endif
