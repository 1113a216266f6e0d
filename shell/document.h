// Documents: a scene file's bytes as editor text and back, saving it, and
// reading a run error's line.
#ifndef OLM_SHELL_DOCUMENT_H
#define OLM_SHELL_DOCUMENT_H

#include <QString>
#include <optional>
#include <string>

namespace olm::shell {

// How a scene file's bytes became the editor's text.
enum class TextEncoding { utf8, latin1 };

// A scene file's bytes as editor text: UTF-8 when they are valid UTF-8,
// else Latin-1, one character per byte, so that saving gives the same bytes
// back. Nothing for bytes holding a NUL: such a file is not a text.
std::optional<QString> decode_scene_text(const std::string& bytes, TextEncoding& encoding);

// The editor's text as a file's bytes, in the encoding it was read with.
// A Latin-1 text holding a character beyond Latin-1 is written as UTF-8,
// and the encoding becomes UTF-8.
std::string encode_scene_text(const QString& text, TextEncoding& encoding);

// Writes the whole text or nothing: the old file stays as it was when the
// write fails. False with the reason.
bool save_text(const QString& path, const std::string& text, QString& why);

// The line a run error names: the number after its first "]:" (as in
// "[string \"...\"]:3: boom") or after the first "NAME:" that a number
// follows (as in "scene.olm:3: boom", for a chunk named after the document
// NAME), whichever comes first; 0 when there is none.
int error_line(const std::string& error, const std::string& name = std::string());

// The progress bar's whole percent for a fraction: 0..100, NaN 0.
int progress_percent(double fraction);

// The first line of a text.
std::string first_line(const std::string& text);

}  // namespace olm::shell

#endif
