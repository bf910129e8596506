#include "shell/verify.hpp"

#include <limits>
#include <vector>

#include "engine/convert.hpp"
#include "shell/startup.hpp"

namespace shell {

using engine::counted;
using engine::Difference;
using engine::DifferenceSink;

std::string describe(const Difference& d) {
    std::string t = d.file;
    if (!d.record.empty()) t += " " + d.record;
    if (!d.field.empty()) t += " " + d.field;
    if (!d.offsets.empty()) t += " (" + d.offsets + ")";
    t += ": ";
    if (!d.before.empty() || !d.after.empty()) t += d.before + " -> " + d.after + ": ";
    t += d.intended ? "intended, " : "NOT intended, ";
    t += d.why;
    return t;
}

namespace {

// 19412 -> "19,412".
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The report as it is found, file by file: every difference in full up to
// kShown of each kind (the same key and reason) in a file, then one line
// per kind with the number of the others; with `all`, every one in full.
// Nothing is kept but those numbers.
class Report final : public DifferenceSink {
public:
    static constexpr std::size_t kShown = 3;

    Report(platform::Console& console, const platform::LocaleText& text, bool quiet, bool all)
        : console_(console), text_(text), quiet_(quiet), all_(all) {}

    void begin(const std::string& file) override {
        file_ = file;
        kinds_.clear();
        untold_ = byValues_ = 0;
    }
    void add(Difference d) override {
        if (!d.intended) ++notIntended_;
        if (quiet_ && d.intended) return;
        // What the file says as a whole is one line already.
        if (all_ || (d.record.empty() && d.field.empty())) {
            say(describe(d));
            return;
        }
        Kind& k = kindOf(d);
        if (k.shown < kShown) {
            ++k.shown;
            say(describe(d));
            return;
        }
        ++k.more;
        ++leftOut_;
    }
    void untold(std::size_t records) override {
        untold_ += records;
        leftOut_ += records;
    }
    void toldByValues(std::size_t records) override {
        byValues_ += records;
        leftOut_ += records;
    }
    void end(bool identical) override {
        if (identical) {
            if (!quiet_) console_.message(file_ + ": identical\n");
            return;
        }
        for (const Kind& k : kinds_) {
            if (!k.more) continue;
            say(file_ + ": " + grouped(k.more) + " more \"" + k.field + "\" " +
                (k.more == 1 ? "difference" : "differences") + " of this kind: " +
                (k.intended ? "intended, " : "NOT intended, ") + k.why);
        }
        if (byValues_ && !quiet_)
            say(file_ + ": " + grouped(byValues_) + " more " + (byValues_ == 1 ? "record is" : "records are") +
                " told by the values that change alone (counted above); where else their bytes differ, no key "
                "reaches: intended");
        if (untold_ && !quiet_)
            say(file_ + ": " + grouped(untold_) + " more " + (untold_ == 1 ? "record differs" : "records differ") +
                " only in bytes no key reaches: intended, the INI text is the same for both");
    }

    std::size_t notIntended() const { return notIntended_; }
    // Differences and records counted but not printed one by one.
    std::size_t leftOut() const { return leftOut_; }

private:
    struct Kind {
        std::string field, why;
        bool intended;
        std::size_t shown = 0, more = 0;
    };
    Kind& kindOf(const Difference& d) {
        for (Kind& k : kinds_)
            if (k.intended == d.intended && k.field == d.field && k.why == d.why) return k;
        kinds_.push_back(Kind{.field = d.field, .why = d.why, .intended = d.intended});
        return kinds_.back();
    }

    // Every line goes out in the user's locale.
    void say(const std::string& line) { console_.message(text_.shown(line) + "\n"); }

    platform::Console& console_;
    const platform::LocaleText& text_;
    const bool quiet_, all_;
    std::string file_;
    std::vector<Kind> kinds_;  // of the current file, in the order first found
    std::size_t untold_ = 0, byValues_ = 0;
    std::size_t notIntended_ = 0, leftOut_ = 0;
};

}  // namespace

int verifyRoundTrip(setup::RunState& s, platform::OverlayFs& layer, platform::FileSystem& real, LogEcho& echo,
                    bool quiet, bool all) {
    const std::string iniPath = s.path("ORVANE.INI");
    if (!engine::exportDriver(s, engine::kAllCategories, iniPath)) return kExitFailed;

    // A run of its own imports the text, as a later IMPORT: would.
    setup::RunState imp(layer, s.console, s.log);
    imp.mode = setup::RunMode::Import;
    imp.keyWidth = s.keyWidth;
    imp.dir = s.dir;
    imp.build = s.build;
    imp.host = s.host;
    imp.setup = s.setup;
    imp.areaHead = s.areaHead;
    echo.setPrefix("Import of the exported text: ");
    const engine::ImportResult imported = engine::importDriver(imp, iniPath, [&](const ini::IniReader* r) { echo.watch(r); });
    echo.setPrefix({});
    if (imported.failed()) return kExitFailed;
    const unsigned logged = imported.logged;

    // The export's text is not needed any more: a large one would otherwise
    // stay in the layer while the files are compared.
    layer.remove(iniPath);

    Report report(s.console, s.text, quiet, all);
    engine::compareRoundTrip(s, real, layer, report, all ? std::numeric_limits<std::size_t>::max() : Report::kShown);
    const std::size_t notIntended = logged + report.notIntended();
    if (!quiet) {
        if (report.leftOut())
            s.console.message("VERIFY: the first " + std::to_string(Report::kShown) +
                              " differences of each kind in a file are printed, the others counted; "
                              "ALL prints every one.\n");
        s.console.message(notIntended == 0 ? "VERIFY: every difference is one the tool makes on purpose.\n"
                                           : "VERIFY: " +
                                                 counted(notIntended, "difference is", "differences are") +
                                                 " not intended.\n");
    }
    return notIntended == 0 ? kExitOk : kExitLogged;
}

}  // namespace shell
