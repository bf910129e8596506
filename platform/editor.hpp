#pragma once
// The sysop's own tools, for EDIT:: the text editor the environment names,
// a line typed on standard input, and a private file for the text being
// edited.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Runs an editor on a file and waits for it.
class Editor {
public:
    virtual ~Editor() = default;
    // The editor's exit status; -1 when it could not be started or did not
    // end normally, with `error` saying why.
    virtual int edit(const std::string& path, std::string& error) = 0;
};

// The editor command: $VISUAL, else $EDITOR, else the first of "editor",
// "vi" and "nano" found in $PATH; empty when there is none.
std::string editorCommand(const char* visual, const char* editor, const char* path);

// The command given through /bin/sh, as other tools run the editor the
// environment names, so that a command with arguments ("emacs -nw") works;
// the file's path is its last argument. While the editor runs this process
// ignores SIGINT and SIGQUIT, which the terminal sends to both and which
// the editor answers itself.
class ShellEditor final : public Editor {
public:
    explicit ShellEditor(std::string command) : command_(std::move(command)) {}
    int edit(const std::string& path, std::string& error) override;

private:
    std::string command_;
};

// Lines typed in answer to a question.
class LineInput {
public:
    virtual ~LineInput() = default;
    // The next line without its line end; nullopt at the end of the input.
    virtual std::optional<std::string> line() = 0;
    // Whether what is typed shows by itself (a terminal echoes it); else
    // the answer is written after its question, so the output reads as a
    // dialogue.
    virtual bool echoes() const { return false; }
};

class StandardInput final : public LineInput {
public:
    std::optional<std::string> line() override;
    bool echoes() const override;
};

// Creates a new file only this user may read and write (mode 0600), named
// `stem` and a dot and four letters or digits in `dir` (which ends in "/"),
// never through a link. The path, or nullopt with `error` saying why.
std::optional<std::string> createPrivateFile(const std::string& dir, std::string_view stem, std::string& error);
// The same under one name: 1 when made, 0 when something of that name is
// there already, -1 on another error (`error` says which).
int createPrivateFileAt(const std::string& path, std::string& error);

}  // namespace platform
