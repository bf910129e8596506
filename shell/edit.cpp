#include "shell/edit.hpp"

#include <cctype>

#include "engine/merge.hpp"
#include "shell/startup.hpp"

namespace shell {

namespace {

// A console without the progress texts: what a step finds and says, not
// each section it passes.
class WithoutProgress final : public platform::Console {
public:
    explicit WithoutProgress(platform::Console& to) : to_(to) {}
    void setTextColour(std::uint8_t attr) override { to_.setTextColour(attr); }
    void status(std::string_view) override {}
    void message(std::string_view text) override { to_.message(text); }
    void diagnostic(std::string_view text) override { to_.diagnostic(text); }

private:
    platform::Console& to_;
};

// One step of the cycle, run as the command line would run it, in plain
// lines (between the editor's turns no screen comes up) and without the
// progress texts.
int runStep(const Environment& env, Services& sv, setup::Build build, std::vector<std::string> args) {
    Environment step = env;
    step.args = std::move(args);
    step.terminal = false;
    WithoutProgress out(sv.console);
    Services plain{sv.fs, out, sv.probe, nullptr, sv.errors, sv.pause};
    return runProgram(step, plain, build);
}

std::optional<std::string> contents(platform::FileSystem& fs, const std::string& path) {
    auto in = fs.openRead(path);
    if (!in) return std::nullopt;
    std::string text;
    char buf[65536];
    for (long n; (n = in->read(buf, sizeof buf)) != 0;) {
        if (n < 0) return std::nullopt;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

enum class Answer { Yes, Again, No };

// The answer to the question, asked until it is one of the three; the end
// of the input is "no".
Answer ask(Services& sv, const std::string& question, bool yesAllowed) {
    for (;;) {
        sv.console.message(question);
        auto line = sv.input ? sv.input->line() : std::nullopt;
        if (!line) {
            sv.console.message("\n");
            return Answer::No;
        }
        if (!sv.input->echoes()) sv.console.message(*line + "\n");
        std::string a;
        for (char c : *line)
            if (c != ' ' && c != '\t') a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (yesAllowed && (a == "y" || a == "yes")) return Answer::Yes;
        if (a == "e" || a == "edit") return Answer::Again;
        if (a == "n" || a == "no") return Answer::No;
    }
}

}  // namespace

int editConfiguration(const CommandLine& cl, const Environment& env, Services& sv, setup::Build build) {
    platform::Console& errors = sv.errors ? *sv.errors : sv.console;
    if (!sv.editor) {
        errors.diagnostic("EDIT: found no editor: set VISUAL or EDITOR, or install editor, vi or nano.\n");
        return kExitFailed;
    }
    auto dir = processorDirectory(env, sv, cl);
    if (!dir) {
        errors.diagnostic("EDIT: needs the processor directory: EDIT:<directory>.\n");
        return kExitFailed;
    }
    std::string why;
    auto path = platform::createPrivateFile(*dir, "ORVANE.EDIT", why);
    if (!path) {
        errors.diagnostic("Could not create a file in " + *dir + ": " + why + ". Nothing was changed.\n");
        return kExitFailed;
    }
    // The words every step takes over from the command line.
    std::vector<std::string> also;
    if (cl.wait) also.push_back("WAIT:" + *cl.wait);
    auto step = [&](std::vector<std::string> args, bool withOnly) {
        if (withOnly && cl.only) args.push_back("ONLY:" + *cl.only);
        args.insert(args.end(), also.begin(), also.end());
        return runStep(env, sv, build, std::move(args));
    };
    const std::string ini = "INI:" + *path;
    // The file goes with its base, the export it was made from; a file that
    // is kept keeps its base, so that its import later still merges.
    auto forget = [&] {
        sv.fs.remove(*path);
        if (const std::string base = engine::basePath(*path); sv.fs.exists(base)) sv.fs.remove(base);
    };
    // The export's base holds the same text as the file: private too, made
    // before the export replaces it (a replaced file keeps its mode).
    if (platform::createPrivateFileAt(engine::basePath(*path), why) < 0) {
        errors.diagnostic("Could not create a file in " + *dir + ": " + why + ". Nothing was changed.\n");
        forget();
        return kExitFailed;
    }
    std::vector<std::string> exportArgs{"QUIET", "EXPORT:" + cl.dir, ini};
    if (cl.utf8 || env.text.utf8) exportArgs.push_back("UTF8");
    const int exported = step(exportArgs, true);
    auto original = exported == kExitFailed ? std::nullopt : contents(sv.fs, *path);
    if (!original) {
        forget();
        return kExitFailed;
    }
    const std::string kept = "Your edits are kept in " + *path + ": import it with IMPORT:" + cl.dir + " " + ini + "\n";
    for (;;) {
        const int status = sv.editor->edit(*path, why);
        auto edited = contents(sv.fs, *path);
        if (status != 0 || !edited) {
            errors.diagnostic("EDIT: " + (status > 0 ? "the editor ended with status " + std::to_string(status) : why) +
                              ". Nothing was changed.\n");
            if (edited && *edited != *original) {
                errors.diagnostic(kept);
            } else {
                forget();
            }
            return kExitFailed;
        }
        if (*edited == *original) {
            sv.console.message("No change.\n");
            forget();
            return kExitOk;
        }
        const int plan = step({"PLAN:" + cl.dir, ini}, true);
        if (plan == kExitOk) {
            sv.console.message("No change to the configuration.\n");
            forget();
            return kExitOk;
        }
        Answer a;
        if (plan == kExitFailed) {
            a = ask(sv, "The edited file cannot be imported as it is (see above). [e]dit again, [n]o: ", false);
        } else {
            a = ask(sv,
                    plan == kExitLogged ? "Apply these changes? The import will log the entries above, as IMPORT: "
                                          "would. [y]es, [e]dit again, [n]o: "
                                        : "Apply these changes? [y]es, [e]dit again, [n]o: ",
                    true);
        }
        if (a == Answer::Again) continue;
        if (a == Answer::No) {
            sv.console.message("Nothing was changed. " + kept);
            return kExitFailed;
        }
        if (plan == kExitLogged) sv.console.message("Importing with the log entries above.\n");
        const int imported = step({"IMPORT:" + cl.dir, ini}, false);
        if (imported == kExitFailed) {
            sv.console.message(kept);
            return imported;
        }
        forget();
        return imported;
    }
}

}  // namespace shell
