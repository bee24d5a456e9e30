/*
 * Turns the text of a release description into a Description, gathering problems so that one run
 * reports them together. ParseDescription refuses text that is not UTF-8 at once, then hands the
 * trimmed lines in order to a Reader. A section header decides how the lines after it are read,
 * and an item header appends the item that the keys below it fill. Finish has to run after the
 * last line, because it looks for what is missing from the whole text. The Description goes back
 * to the caller only when no problem was added; otherwise EPublishError carries them all.
 */
#include "publish/Description.h"

#include <map>

#include "base/TextUtf.h"
#include "publish/ReleasePaths.h"
#include "publish/ReleaseVersion.h"

namespace publish {

namespace {

// The result is a view into the caller's buffer and lives no longer than that. A carriage return
// is dropped only at the end, which makes CR LF files read like LF files; one elsewhere stays in
// the text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Goes to UTF-16 and back and compares the bytes: a sequence that is not well-formed UTF-8 does
// not come back as it was.
bool ValidUtf8(std::string_view text) { return Utf16ToUtf8(Utf8ToUtf16(text)) == text; }

// On false, `value` is left untouched, so the caller's default survives a wrong word.
bool ParseBool(std::string_view text, bool &value) {
  const std::string lower = AsciiLower(text);
  if (lower == "true" || lower == "1" || lower == "yes") {
    value = true;
    return true;
  }
  if (lower == "false" || lower == "0" || lower == "no") {
    value = false;
    return true;
  }
  return false;
}

// The cast matters where char is signed: without it the bytes of a non-ASCII letter would be
// negative, hence below 0x20, and would count as control characters. A tab is allowed.
bool HasControl(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
  }
  return false;
}

// Gives at least one part, even for an empty text, so the caller may read parts[0] unasked. Empty
// parts are kept: "a||c" gives "a", "" and "c", which lets a later part keep its position. The
// parts are trimmed views into `text`.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

enum class Section { None, Application, Archive, File, Files, SelfUpdate, Unknown };

// Holds the Description by reference and fills it in place, so that must outlive the reader. The
// lines have to come in file order: a key belongs to the latest header, and item keys go to the
// last item appended.
class Reader {
public:
  Reader(const std::string &fileName, Description &d) : FFileName(fileName), D(d) {}

  // Expects a trimmed line; the tests for a comment and for a header look at the first character
  // alone. Because the caller trims, an indented "#" still starts a comment.
  void Line(int number, std::string_view line) {
    FLine = number;
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
      if (!HasControl(line)) return Header(line);
      // Without this the keys below the refused header would be taken as keys of the section
      // before it.
      FSection = Section::Unknown;
      return Fail("the section header " + ShownName(line) + " holds a control character");
    }
    // The first "=" splits the line, so a value may hold more of them: "StartAppParams = /mode=1"
    // gives the key "startappparams" and the value "/mode=1".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      Fail("a line that is neither \"Key = Value\", a [Section] nor a comment: " + std::string(line));
      return;
    }
    // From here on the key is in lower case; the comparisons further down rely on that, and
    // messages show it that way.
    const std::string key = AsciiLower(Trim(line.substr(0, eq)));
    const std::string_view value = Trim(line.substr(eq + 1));
    if (key.empty()) return Fail("a value without a key");
    if (HasControl(value)) return Fail("the value of " + key + " holds a control character");
    switch (FSection) {
    case Section::None:
      return Fail("\"" + key + "\" stands before the first [Section]");
    case Section::Unknown:
      return; // the header was reported
    case Section::Application:
      return ApplicationKey(key, value);
    case Section::Archive:
    case Section::File:
    case Section::Files:
      return ItemKey(key, value);
    case Section::SelfUpdate:
      if (key == "program") {
        if (value.empty()) return Fail("Program names no file");
        // Program may be repeated, each line adding one program; Once is not asked here.
        D.Programs.push_back({std::string(value), FLine});
        return;
      }
      return Fail("[SelfUpdate] has no key \"" + key + "\" (it takes Program)");
    }
  }

  void Finish() {
    if (!FSawApplication) {
      FLine = 0;
      Fail("the description has no [Application] section");
      return;
    }
    const std::pair<const char *, const Setting *> required[] = {
        {"StartApp: the program the starter starts", &D.StartApp},
        {"AppFolder: the folder the application is installed in", &D.AppFolder},
        {"WorkFolder: the folder for download copies and new program builds", &D.WorkFolder},
    };
    // Given() asks for a line number, not for text. A key that stands there with an empty value
    // was reported when it was read and is not called missing as well.
    for (const auto &[what, setting] : required)
      if (!setting->Given()) FProblems.Add(Where(FApplicationLine) + "[Application] needs " + what);
    for (const ItemSpec &item : D.Items) {
      // Exclude lines alone do not satisfy this: they take files away from what Include has
      // chosen.
      if (item.Kind != ItemKind::File && item.Include.empty())
        FProblems.Add(Where(item.Line) + "the section names no file: give at least one \"Include = <path or pattern>\"");
      if (item.Kind == ItemKind::Archive && !item.Checks.empty() && !item.Version.Given())
        FProblems.Add(Where(item.Line) + "the archive has version checks but no Version: the downloader refuses "
                                         "such an archive (error 6007)");
    }
    FLine = 0;
    if (D.Items.empty()) Fail("the description lists no files: add an [Archive], [File] or [Files] section");
  }

  Problems FProblems;

private:
  std::string Where(int line) const {
    return line > 0 ? FFileName + ":" + std::to_string(line) + ": " : FFileName + ": ";
  }
  void Fail(const std::string &text) { FProblems.Add(Where(FLine) + text); }

  // A lone "[" fails the test for "]", so a line that passes has at least two characters and
  // size() - 2 below cannot wrap.
  void Header(std::string_view line) {
    if (line.back() != ']') {
      FSection = Section::Unknown;
      return Fail("a section header must end with \"]\"");
    }
    // Only the first blank separates the name from the path, so the path itself may hold blanks:
    // "[Archive my data/a.zip]" gives the name "archive" and the argument "my data/a.zip". Without
    // a blank, substr(0, npos) takes the whole text as the name.
    const std::string_view inner = Trim(line.substr(1, line.size() - 2));
    const size_t blank = inner.find_first_of(" \t");
    const std::string name = AsciiLower(inner.substr(0, blank));
    const std::string_view argument = blank == std::string_view::npos ? std::string_view() : Trim(inner.substr(blank));
    // Keys are unique per section, not per file: the next [Archive] may give its own Version.
    FSeen.clear();
    if (name == "application" || name == "selfupdate") {
      bool &seen = name == "application" ? FSawApplication : FSawSelfUpdate;
      // The first [Application] line is kept, for Finish to name when a required key is missing.
      if (name == "application" && !seen) FApplicationLine = FLine;
      FSection = name == "application" ? Section::Application : Section::SelfUpdate;
      // These two problems do not end the section: its keys are still read, so their problems show
      // in the same run.
      if (!argument.empty()) Fail("[" + std::string(inner) + "]: this section takes no name");
      if (seen) Fail("a second [" + std::string(inner.substr(0, blank)) + "] section");
      seen = true;
      return;
    }
    if (name == "archive" || name == "file" || name == "files") {
      ItemSpec item;
      item.Line = FLine;
      item.Kind = name == "archive" ? ItemKind::Archive : (name == "file" ? ItemKind::File : ItemKind::Files);
      FSection = name == "archive" ? Section::Archive : (name == "file" ? Section::File : Section::Files);
      if (item.Kind == ItemKind::Files) {
        if (!argument.empty()) Fail("[Files] takes no name; it takes Include lines");
      } else {
        // The order counts: NormalizeRelativePath fills item.LocalPath, which IsPublishablePath
        // then judges. A failure at one step leaves out the later ones, so a path gets one
        // message.
        std::string why;
        if (argument.empty())
          Fail("[" + std::string(inner) + "] needs the local path: [" + std::string(inner) + " <path>]");
        else if (!NormalizeRelativePath(argument, item.LocalPath, why))
          Fail(ShownName(argument) + ": " + why + " (local paths count from AppFolder)");
        else if (!IsPublishablePath(item.LocalPath, why))
          Fail(ShownName(argument) + ": " + why);
      }
      // The item is appended even when its path was refused. ItemKey writes to D.Items.back(), so
      // otherwise the keys below would change the previous item, or reach into an empty list.
      D.Items.push_back(std::move(item));
      return;
    }
    FSection = Section::Unknown;
    Fail("unknown section [" + std::string(inner) +
         "]: the sections are [Application], [Archive <path>], [File <path>], [Files] and [SelfUpdate]");
  }

  // emplace leaves an existing entry alone, so FSeen keeps the line of the first use and the
  // message can name it. A key whose value was refused still counts as given.
  bool Once(const std::string &key) {
    if (FSeen.emplace(key, FLine).second) return true;
    Fail(key + " is given twice in this section (first on line " + std::to_string(FSeen[key]) + ")");
    return false;
  }

  void ApplicationKey(const std::string &key, std::string_view value) {
    // Maps the lower-case key to the member it fills, so storing is the same for all settings and
    // a new key needs a row here besides any check of its value.
    static const std::map<std::string, Setting Description::*> keys = {
        {"document", &Description::Document},     {"startapp", &Description::StartApp},
        {"startappparams", &Description::StartAppParams}, {"appfolder", &Description::AppFolder},
        {"workfolder", &Description::WorkFolder}, {"showsplash", &Description::ShowSplash},
        {"errorretry", &Description::ErrorRetry}, {"splash", &Description::Splash},
    };
    const auto found = keys.find(key);
    if (found == keys.end())
      return Fail("[Application] has no key \"" + key +
                  "\" (it takes Document, StartApp, StartAppParams, AppFolder, WorkFolder, ShowSplash, "
                  "ErrorRetry and Splash)");
    if (!Once(key)) return;
    Setting &s = D.*(found->second);
    // Value and line are stored before the value is checked. A wrong value thus counts as given,
    // and Finish does not report the same key again as missing.
    s.Value = std::string(value);
    s.Line = FLine;
    std::string why;
    if (key == "showsplash") {
      const std::string lower = AsciiLower(value);
      if (lower == "always")
        s.Value = "Always";
      else if (lower == "onupdate")
        s.Value = "OnUpdate";
      else if (lower == "never")
        s.Value = "Never";
      else
        Fail("ShowSplash is Always, OnUpdate or Never, not \"" + std::string(value) + "\"");
    } else if (key == "errorretry") {
      long long n = 0;
      // At most nine digits pass, so the largest value is 999999999 and std::stoll cannot throw
      // for its range. The length test also refuses longer texts that are mere leading zeros; "0"
      // passes as digits and fails on n < 1.
      bool digits = !value.empty() && value.size() <= 9;
      for (const char c : value) digits = digits && c >= '0' && c <= '9';
      if (digits) n = std::stoll(std::string(value));
      if (!digits || n < 1) Fail("ErrorRetry is the number of attempts a download gets, 1 or more, not \"" +
                                 std::string(value) + "\"");
    } else if (key == "document") {
      std::string normal;
      if (!NormalizeRelativePath(value, normal, why) || normal.find('/') != std::string::npos)
        Fail("Document is a file name without folders (the downloader keeps the document in the user's "
             "temporary folder under that name), not \"" + std::string(value) + "\"");
      else if (!IsPortablePath(normal, why))
        Fail("Document: " + why);
      else
        s.Value = normal;
    } else if (key != "startappparams" && value.empty()) {
      // StartAppParams is the one key of this branch that may be empty: a program can start
      // without parameters.
      Fail(key + " has no value");
    }
  }

  void ItemKey(const std::string &key, std::string_view value) {
    // Relies on Header, which appends an item whenever it enters an [Archive], [File] or [Files]
    // section.
    ItemSpec &item = D.Items.back();
    const bool archive = item.Kind == ItemKind::Archive;
    const bool group = item.Kind != ItemKind::File;
    std::string why;
    if ((key == "include" || key == "exclude") && group) {
      std::string normal;
      // Patterns go through the same normalizing as plain paths, so both are stored in one form.
      if (!NormalizeRelativePath(value, normal, why))
        return Fail(std::string(value) + ": " + why + " (paths count from the application folder)");
      (key == "include" ? item.Include : item.Exclude).push_back({normal, FLine});
      return;
    }
    if (key == "updateonly") {
      if (!Once(key)) return;
      if (!ParseBool(value, item.UpdateOnly)) Fail("UpdateOnly is true or false, not \"" + std::string(value) + "\"");
      return;
    }
    if (key == "url" && item.Kind != ItemKind::Files) {
      if (!Once(key)) return;
      // Asked before the path rules so that a full address gets this explanation instead of a
      // complaint about its form as a path.
      if (IsAbsoluteUrl(value))
        return Fail("URL is a path inside the server folder: the release folder holds every file it names");
      if (!NormalizeRelativePath(value, item.Url, why)) return Fail("URL " + std::string(value) + ": " + why);
      if (!IsPortablePath(item.Url, why)) return Fail("URL " + std::string(value) + ": " + why);
      return;
    }
    if (archive && key == "version") {
      if (!Once(key)) return;
      // Kept with its line even when it is refused below, so Finish does not add that the archive
      // has checks but no Version.
      item.Version = {std::string(value), FLine};
      if (!IsReleaseVersion(item.Version.Value, why))
        Fail("Version \"" + std::string(value) + "\" is no release version: " + why);
      return;
    }
    if (archive && key == "check") {
      // Check may be repeated, one line per check. An empty or absent part keeps the default of
      // VersionCheckSpec: "app.ini||Build|keep" gives the section INFO, the entry Build and Update
      // false, while "app.ini" alone gives INFO, Version and true.
      const std::vector<std::string_view> parts = SplitAt(value, '|');
      VersionCheckSpec check;
      check.Line = FLine;
      check.CheckFile = std::string(parts[0]);
      if (check.CheckFile.empty()) return Fail("Check names no file: Check = <file> | <section> | <key> | update");
      if (parts.size() > 4) return Fail("Check has more than four parts: Check = <file> | <section> | <key> | update");
      if (parts.size() > 1 && !parts[1].empty()) check.Section = std::string(parts[1]);
      if (parts.size() > 2 && !parts[2].empty()) check.Entry = std::string(parts[2]);
      if (parts.size() > 3 && !parts[3].empty()) {
        const std::string mode = AsciiLower(parts[3]);
        if (mode == "update")
          check.Update = true;
        else if (mode == "keep")
          check.Update = false;
        else
          return Fail("the last part of Check is \"update\" (write the version after expanding) or \"keep\", not \"" +
                      std::string(parts[3]) + "\"");
      }
      item.Checks.push_back(std::move(check));
      return;
    }
    if (archive && key == "compression") {
      if (!Once(key)) return;
      const std::string lower = AsciiLower(value);
      if (lower == "deflate")
        item.Method = TZipMethod::Smallest;
      else if (lower == "store")
        item.Method = TZipMethod::Stored;
      else
        Fail("Compression is deflate or store, not \"" + std::string(value) + "\"");
      return;
    }
    // Reached by any key this kind of section does not take, including one that another kind
    // knows, such as Version in [File].
    const char *takes = archive ? "Include, Exclude, Version, Check, UpdateOnly, URL and Compression"
                                : (group ? "Include, Exclude and UpdateOnly" : "UpdateOnly and URL");
    Fail(std::string(archive ? "[Archive]" : (group ? "[Files]" : "[File]")) + " has no key \"" + key +
         "\" (it takes " + takes + ")");
  }

  std::string FFileName;
  Description &D;
  Section FSection = Section::None;
  int FLine = 0;
  bool FSawApplication = false;
  bool FSawSelfUpdate = false;
  int FApplicationLine = 0;
  // The keys of the current section, each with the line it was first given on.
  std::map<std::string, int> FSeen;
};

} // namespace

// The base class is initialized before FLines, so the lambda reads `lines` while it is still full
// and only then is it moved. The message joins the lines with line feeds: "a" and "b" give "a\nb".
EPublishError::EPublishError(std::vector<std::string> lines)
    : Exception([&lines] {
        std::string text;
        for (const std::string &line : lines) text += (text.empty() ? "" : "\n") + line;
        return text;
      }()),
      FLines(std::move(lines)) {}

void Problems::RaiseIfAny() const {
  if (!FLines.empty()) throw EPublishError(FLines);
}

Description ParseDescription(std::string_view text, const std::string &fileName) {
  Description d;
  d.FileName = fileName;
  // A UTF-8 mark is dropped; any other is no UTF-8 text and is refused below.
  if (const ByteOrderMark mark = FindByteOrderMark(text); mark.Encoding == ByteOrderMark::Kind::Utf8)
    text.remove_prefix(mark.Length);
  if (!ValidUtf8(text)) throw EPublishError({fileName + ": the description is not UTF-8 text"});
  Reader reader(fileName, d);
  int number = 0;
  size_t start = 0;
  // A last line without a line feed ends at text.size(); start then becomes size + 1 and the loop
  // stops. A text that ends in a line feed gives no extra empty line. Blank lines are passed on
  // too, to keep the numbering right.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    reader.Line(++number, Trim(text.substr(start, end - start)));
    start = end + 1;
  }
  reader.Finish();
  reader.FProblems.RaiseIfAny();
  // The line stays 0, so Given() still tells that the name is the default and not one from the
  // description.
  if (!d.Document.Given()) d.Document.Value = kDefaultDocumentName;
  return d;
}

} // namespace publish
