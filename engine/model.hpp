#pragma once
// The model of an exported text: its sections, the records of a record
// section, and every key line with its value and its place in the text.
// The text is read as the import reads it (ini::IniReader: comments and
// empty lines are no key lines, keys compare without regard to letter
// case), and a record section is split once, at the record-start key its
// record file names (records::RecordFile::startKey).
//
// Everything that reads, compares or edits values works on it:
//
//   Model m(exportedText);                      // or Model(text, &writer.marks())
//   const Section* s = m.section("File echo");  // any letter case
//   for (const Record& r : s->records)          // r.start: "ARTWORK"
//       for (const Line& l : r.lines) use(l.key, m.value(l));
//   std::string edited = m.edited({{&line, "21"}});   // the text with values replaced
//   auto changes = compareValues(valuesOf(m, a), valuesOf(m2, b));   // what differs, key by key
//
// A key that stands more than once in its section or record ("Extra",
// "Export System") is told by its place among them: valuesOf() names the
// second of four "Extra (2 of 4)", as the change lines name it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/fs.hpp"
#include "records/framework.hpp"

namespace engine::model {

// One key line.
struct Line {
    std::uint32_t number = 0;                   // the physical line, from 1
    // In the text: the line's start, its value's (after the "=" and the
    // blanks that follow it, as the reader takes it), the line's end before
    // its line end.
    std::size_t begin = 0, value = 0, end = 0;
    std::string key;                            // as written, without the key column's padding: "Aka Match 12"
    std::string readKey, readNumber;            // as the import splits it: "Aka Match", "12"
};

// One record of a record section.
struct Record {
    // How the log names it (the writer's mark: a group by its name, a BBS
    // new file directory by its area), else the start value.
    std::string name;
    std::string start;               // the value of its record-start line, without quotes
    std::size_t begin = 0, end = 0;  // its block in the text, from its first line to the next record
    std::vector<Line> lines;
};

struct Section {
    std::string name;                           // the header without brackets: "ARJ (DOS)"
    const records::RecordFile* file = nullptr;  // a record section: the file the import rebuilds
    std::size_t begin = 0, end = 0;             // from the header line to the next header
    std::size_t bodyBegin = 0;                  // after the header line
    std::vector<Line> lines;                    // key lines outside every record (a setup section: all)
    std::vector<Record> records;
};

class Model {
public:
    // marks: where the writer noted each record, with its name (an export
    // made with keepMarks()); the records are named by them where they stand.
    explicit Model(std::string text, const std::vector<ini::IniWriter::Mark>* marks = nullptr);

    const std::string& text() const { return text_; }
    const std::vector<Section>& sections() const { return sections_; }
    // The first section of that name, in any letter case; null when none.
    const Section* section(std::string_view name) const;

    std::string_view value(const Line& l) const { return std::string_view(text_).substr(l.value, l.end - l.value); }
    std::string_view slice(std::size_t begin, std::size_t end) const {
        return std::string_view(text_).substr(begin, end - begin);
    }
    // The text with the values of some lines replaced.
    std::string edited(std::vector<std::pair<const Line*, std::string>> values) const;

private:
    std::string text_;
    std::vector<Section> sections_;
};

// Whether the line the reader stands on starts a record of f: its key is
// the file's record-start key (or the second one the file knows).
bool startsRecord(const records::RecordFile& f, const ini::IniReader& r);
// The value of a record's block's first line (its record-start line) as
// Record::start holds it: after the "=" and the blanks that follow it,
// without quotes.
std::string startOf(std::string_view block);

// A record section as its writer hands it on, in pieces of any size, read
// through the model one record at a time: the text before the first record
// (the header line) goes to `head`, and each record, once whole, to
// `record` as a Model of the header line and that record alone, split
// where Model splits a whole text (at the record-start key). Only one
// record is held at a time, so a section of any size goes through in the
// memory of its largest record. With the writer's marks (keepMarks()), each
// record is named by the mark where it begins, and `record` is told that
// mark's place among the marks (npos: no mark begins there).
class RecordPieces final : public platform::OutFile {
public:
    struct Take {
        std::function<void(std::string_view text)> head;
        std::function<void(const Model& record, std::size_t mark)> record;
        // Instead of `record`, for a pass that only copies most records on:
        // the record's block as text (from its record-start line on).
        std::function<void(std::string_view block, std::size_t mark)> block;
    };
    RecordPieces(const records::RecordFile& f, Take take) : f_(f), take_(std::move(take)) {}
    // The writer whose text arrives here, for its marks.
    void of(const ini::IniWriter& w) { w_ = &w; }

    bool write(const void* data, std::size_t n) override;
    bool finish() override;
    bool commit() override { return finish(); }
    const std::string& tempPath() const override { return none_; }
    const std::string& target() const override { return none_; }
    bool committed() const override { return false; }

private:
    bool startLine(std::string_view line) const;
    void emit(std::size_t upTo);

    const records::RecordFile& f_;
    Take take_;
    const ini::IniWriter* w_ = nullptr;
    std::string block_;          // what has arrived and is not handed on yet, from from_ on
    std::size_t from_ = 0;       // the record (or head) being read begins there in block_
    std::size_t blockAt_ = 0;    // where it begins in the whole text
    std::size_t scanned_ = 0;    // block_ up to here is whole lines, looked at
    bool inRecord_ = false, finished_ = false;
    std::size_t nextMark_ = 0;
    std::string header_;         // the section's header line, with its line end
    std::string none_;
};

// The record file whose section has this name (any letter case); null for
// a section of the setup record.
const records::RecordFile* recordFileOf(std::string_view section);

// The key lines of a unit (a section's lines, a record's): each key as
// written with its value.
using Values = std::vector<std::pair<std::string, std::string>>;
Values valuesOf(const Model& m, const std::vector<Line>& lines);

// One key whose value differs between two units; nullopt: that side has no
// such line. A key that repeats is named by its place among the lines of
// that key, counted over both sides: "Extra (2 of 4)".
struct ValueChange {
    std::string key;
    std::optional<std::string> before{}, after{};
    std::string written;  // the key as written, without the place
    int nth = 0;          // its place among the lines of that key, from 0
    // Where the line stands in `a` and in `b` (npos: not there).
    std::size_t beforeAt = std::string::npos, afterAt = std::string::npos;
};
// The keys of `a` and `b` whose values differ: in the order of one side,
// then the keys only the other has.
enum class InOrderOf : std::uint8_t { Before, After };
std::vector<ValueChange> compareValues(const Values& a, const Values& b, InOrderOf order);

// "Extra (2 of 4)" for the second of four; the key alone when it stands once.
std::string keyName(const std::string& key, int nth, int of);

}  // namespace engine::model
