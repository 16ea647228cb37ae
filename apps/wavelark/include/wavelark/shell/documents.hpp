#pragma once
// Documents by their ending, and the three native file dialogs.
//
// The dialogs sit behind DialogBackend: the POSIX side runs `yad` (a GTK 3
// file chooser) as a child process with an argument list, never through a
// shell, so no file name or filter text can become a command. Tests give a
// fake backend.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/app/app.hpp"

namespace wavelark::shell {

using base::Json;

// The command that opens a path, with its arguments.
struct DocumentCommand {
    std::string command;
    Json args;
    friend bool operator==(const DocumentCommand&, const DocumentCommand&) = default;
};

// By the path's ending, ASCII case folded; anything unknown is audio.
DocumentCommand document_command(const desktop_ui::UiApp& app, std::string_view path, bool dropped);
// Issues it through the interface's command entry; a failure is logged.
void open_document(desktop_ui::UiApp& app, std::string_view path, bool dropped);

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// wav, wave, bwf, aif, … in the dialogs' order.
const std::vector<std::string>& audio_extensions();
std::vector<FileFilter> open_file_filters(std::string_view command);
// The file-name part of a suggested path (none for an empty path or "..").
std::optional<std::string> suggested_file_name(std::string_view suggested);
// The kind of file the suggested name's ending names, ASCII case folded
// ("WAV Audio" for .wav, "MIDI" for .mid, …), else "Tovrin Audio Session".
FileFilter save_file_filter(std::string_view suggested);
// The nearest folder there is above an absolute suggested path; empty for
// a relative one.
std::string nearest_folder(std::string_view suggested);

struct DialogRequest {
    enum class Kind : unsigned char { open_file, folder, save_file, open_files };
    Kind kind = Kind::open_file;
    std::string title;
    std::vector<FileFilter> filters;
    // The folder to start in (folder dialog), or the name to offer (save dialog).
    std::string start;
    // The folder the save dialog starts in; empty for its own choice.
    std::string folder;
};

// A closed chooser's answer: none when it was cancelled. Several files come
// as the file system names them (bytes), apart by NUL, the one byte that no
// path holds: a newline may be part of a file's or a folder's name.
struct DialogAnswer {
    std::optional<std::string> text;
    // The chooser answered, but not in a form that tells its paths apart
    // (`text` is then none).
    bool unreadable = false;
};

// File choosers that run beside the frame loop: `open` starts one and never
// waits for it, and the frame loop asks `poll` with its ticket every frame
// until the answer comes (once).
class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // A ticket, or none when no chooser could be started.
    virtual std::optional<std::uint64_t> open(const DialogRequest& request) = 0;
    // The answer once the chooser has closed; none while it is open.
    virtual std::optional<DialogAnswer> poll(std::uint64_t ticket) = 0;
};

// A backend whose choosers answer as soon as they open (the tests' stand-ins).
class AnsweringDialogBackend : public DialogBackend {
public:
    std::optional<std::uint64_t> open(const DialogRequest& request) final;
    std::optional<DialogAnswer> poll(std::uint64_t ticket) final;

protected:
    virtual std::optional<std::string> answer(const DialogRequest& request) = 0;

private:
    std::map<std::uint64_t, DialogAnswer> answers_;
    std::uint64_t last_ = 0;
};

// The paths of an open-files answer, in the dialog's order, every piece
// between two NULs (an empty one too).
std::vector<std::string> split_dialog_paths(std::string_view answer);

// yad's answer under --quoted-output: each path in shell quotes ('…', with a
// quote inside written '\''), several apart by a newline, the whole ended by
// one. None when the text is not of that form.
std::optional<std::vector<std::string>> read_quoted_paths(std::string_view answer);

// The dialogs the interface is lent (`pick_open_file`, `pick_folder`,
// `pick_save_file`) over a backend.
desktop_ui::FileDialogs make_file_dialogs(std::shared_ptr<DialogBackend> backend);

// yad's argument list for one request (the program name first).
std::vector<std::string> yad_arguments(const DialogRequest& request);
// Runs yad; none when it is missing, cancelled or fails.
std::shared_ptr<DialogBackend> yad_dialog_backend();

}  // namespace wavelark::shell
