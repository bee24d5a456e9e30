/*
 * Keeps an INI file as a list of sections and records, answers and edits from that model, and
 * rewrites the whole file from it. The reading and editing operations of TssIniFile first pass
 * through LoadIfNeeded, which parses only while ShouldRead is set. Edits change the model and set
 * IsEditing, and UpdateFile writes only then. Names arrive in UTF-8 and are converted to ANSI
 * before they are compared. Processes sharing a file call Lock, which forces a fresh read, then
 * edit, then call Unlock, which writes before it gives the lock file up.
 */
#include "common/ssIniFil.h"

#include "base/Path.h"
#include "common/IniWriteBack.h"
#include "common/ssSysInf.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/Waits.h"

namespace {

const char *const kOccupiedText = "他のプロセスで利用されています";
const char *const kParseErrorText = "設定ファイルの読み込み中に例外発生";
// The name of the code page goes between this part and the next.
const char *const kTextErrorText = "設定ファイルの値をシステムの文字コード (";
const char *const kTextErrorTail = ") で読み取れません。";

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string AsciiUpperText(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The text of a header line with a name between its brackets; false for any
// other line, a header with an empty name included.
bool NamedHeader(std::string_view trimmed, std::string_view &name) {
  // The length test keeps front and back off an empty text and the length below from going under
  // zero.
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  // The name is a view into the caller's line, so that line must outlive it. "[ INFO ]" gives
  // "INFO".
  name = TrimIni(trimmed.substr(1, trimmed.size() - 2));
  return !name.empty();
}

std::string ToAnsi(std::string_view utf8) { return platform::Utf8ToAnsi(utf8); }
std::string FromAnsi(std::string_view ansi) { return platform::AnsiToUtf8(ansi); }

// A value without one pair of enclosing double quotes, or (with singles)
// of single quotes.
std::string_view Unquoted(std::string_view value, bool singles) {
  // Two characters at least, so that a lone quote is not taken for both ends. Only the outer pair
  // goes: a value in double quotes keeps single quotes inside them.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  if (singles && value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return value.substr(1, value.size() - 2);
  return value;
}

// A decimal integer, as the maker's runtime reads one.
int32_t ToInteger(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  int64_t value = 0;
  // Stops at the first value above INT32_MAX, so the 64-bit sum cannot overflow: "99999999999"
  // ends after ten digits.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= INT32_MAX; ++i) value = value * 10 + (text[i] - '0');
  // Refuses a text without digits ("" or "-"), one with anything after them ("20x", a trailing
  // blank) and one out of range. The sign is applied later, so -2147483648 is refused too.
  if (i == digits || i != text.size() || value > INT32_MAX) throw EConvertError("'" + text + "' は整数ではありません");
  return static_cast<int32_t>(negative ? -value : value);
}

} // namespace

EssIniTextError::EssIniTextError(const std::string &fileName)
    : EssIniError(std::string(kTextErrorText) + platform::AnsiCodePageName() + kTextErrorTail + "\r\n\r\n" + fileName),
      FileName(fileName) {}

std::string_view TrimIni(std::string_view text) {
  size_t begin = 0;
  // The casts matter: bytes from 0x80 up, as in Japanese text, would be negative where char is
  // signed and would be trimmed as blanks.
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

bool SameIniName(std::string_view stored, std::string_view wanted) {
  stored = TrimIni(stored);
  wanted = TrimIni(wanted);
  if (stored == wanted) return true;
  // Plain ASCII names are settled here without a conversion or a locale call.
  if (IsAscii(stored) && IsAscii(wanted)) return AsciiUpperText(stored) == AsciiUpperText(wanted);
  // Converted before upper-casing, because in a double-byte code page the second byte of a
  // character can equal a letter such as "a" and must not be changed alone.
  return platform::LocaleUpperCase(FromAnsi(stored)) == platform::LocaleUpperCase(FromAnsi(wanted));
}

// ---------------------------------------------------------------------------
// TssIniRec, TssIniSection

TssIniRec::TssIniRec(std::string_view aIdent, std::string_view aValue, std::string_view aComment)
    : FIdent(TrimIni(aIdent)), FValue(TrimIni(aValue)), FComment(aComment) {}

// Blanks alone leave the key empty. IsKey is then false, and BuildIniText writes the comment in
// place of key and value.
void TssIniRec::SetIdent(std::string_view value) { FIdent = std::string(TrimIni(value)); }
void TssIniRec::SetValue(std::string_view value) { FValue = std::string(TrimIni(value)); }

TssIniSection::TssIniSection(std::string_view aSection) : FSection(TrimIni(aSection)) {}

void TssIniSection::SetSection(std::string_view value) { FSection = std::string(TrimIni(value)); }

TssIniRec *TssIniSection::FindIniRec(std::string_view aIdent) const {
  int index = -1;
  return FindIniRecAndIndex(aIdent, index);
}

// Searches from the front, so of several equal keys the first one counts for reading, writing and
// deleting alike.
TssIniRec *TssIniSection::FindIniRecAndIndex(std::string_view aIdent, int &Index) const {
  for (size_t i = 0; i < FIniRecList.Count(); ++i) {
    TssIniRec *rec = FIniRecList[i];
    if (SameIniName(rec->Ident(), aIdent)) {
      Index = static_cast<int>(i);
      return rec;
    }
  }
  Index = -1;
  return nullptr;
}

// The list owns the new record; the pointer returned is only for use while the record stays in the
// list.
TssIniRec *TssIniSection::AddIniRec(std::string_view Ident, std::string_view Value, std::string_view Comment) {
  return FIniRecList.Add(std::make_unique<TssIniRec>(Ident, Value, Comment));
}

void TssIniSection::SettingIniRecList(TssTextStream &Stream) {
  while (!Stream.IsEof()) {
    // Noted before the line is read, so that a header can be handed back to ParseIniSections,
    // which opens the next section with it.
    const int64_t position = Stream.Position();
    const std::string line = Stream.GetLine();
    const std::string_view trimmed = TrimIni(line);
    std::string_view name;
    if (NamedHeader(trimmed, name)) {
      Stream.SetPosition(position);
      return;
    }
    // The order of the tests decides the kind of line: the semicolon is looked for before the
    // equals sign, so ";a=1" stays a comment and does not become a key.
    if (trimmed.empty()) {
      AddIniRec("", "", "");
    } else if (trimmed.front() == ';') {
      AddIniRec("", "", trimmed);
    } else {
      // The first equals sign divides the line: "a=b=c" gives the key "a" with the value "b=c".
      const size_t equals = trimmed.find('=');
      // A line that is neither key nor comment is kept as comment text, so that the write-back
      // does not lose it.
      if (equals == std::string_view::npos)
        AddIniRec("", "", trimmed);
      else
        AddIniRec(trimmed.substr(0, equals), trimmed.substr(equals + 1), "");
    }
  }
}

// ---------------------------------------------------------------------------
// Parse and text

void ParseIniSections(TssTextStream &stream, TssList<TssIniSection> &sections) {
  // Each round opens one section and lets it read up to the next named header. As the records stop
  // nowhere else but at the end, a section without a name can arise only from the first line.
  while (!stream.IsEof()) {
    const int64_t position = stream.Position();
    const std::string line = stream.GetLine();
    std::string_view name;
    TssIniSection *section = nullptr;
    if (NamedHeader(TrimIni(line), name)) {
      // A repeated header makes another section of the same name; FindSection then returns the
      // first.
      section = sections.Add(std::make_unique<TssIniSection>(name));
    } else {
      // Read again as the first record of a section without a name; it is
      // no named header, so the section takes it and the parse moves on.
      stream.SetPosition(position);
      section = sections.Add(std::make_unique<TssIniSection>(""));
    }
    section->SettingIniRecList(stream);
  }
}

std::string BuildIniText(const TssList<TssIniSection> &sections) {
  // Measured first, then filled: the text is written with one call.
  auto visit = [&sections](auto &&emit) {
    // Both passes use this one walk, so the measured size and the text written cannot differ.
    for (size_t s = 0; s < sections.Count(); ++s) {
      const TssIniSection &section = *sections[s];
      // Lines before the first header belong to a section without a name and get no header, or
      // they would read back differently.
      if (!section.Section().empty()) {
        emit("[");
        emit(section.Section());
        emit("]\r\n");
      }
      const TssList<TssIniRec> &records = section.IniRecList();
      for (size_t r = 0; r < records.Count(); ++r) {
        const TssIniRec &rec = *records[r];
        // Blanks around the equals sign are not kept: "a = 1" is written as "a=1".
        if (rec.IsKey()) {
          emit(rec.Ident());
          emit("=");
          emit(rec.Value());
        } else {
          // A blank line has an empty comment, so only the line end below is written for it.
          emit(rec.Comment());
        }
        emit("\r\n");
      }
    }
  };
  size_t size = 0;
  visit([&size](std::string_view part) { size += part.size(); });
  std::string text;
  text.reserve(size);
  visit([&text](std::string_view part) { text.append(part); });
  return text;
}

// ---------------------------------------------------------------------------
// TssFileLock

TssFileLock::TssFileLock(const std::string &FileName) : FFileName(FileName) {}

TssFileLock::~TssFileLock() {
  while (!FFHdl.empty()) {
    auto it = FFHdl.begin();
    // The lock file's name is the key of the map entry, so the entry may go only after the file is
    // closed and removed.
    it->second->CloseAndRemove(it->first);
    FFHdl.erase(it);
  }
}

std::string TssFileLock::GetLockFileName(const std::string &iniFileName) {
  // "conf.ini" gives "conf._@#", so INI files in one folder that differ only in extension share a
  // lock file.
  return path::ChangeExtension(iniFileName, "._@#");
}

bool TssFileLock::IsFileBusy(const std::string &fileName) {
  platform::File file;
  // Opened for reading while allowing others only to read, which fails with a sharing violation
  // when someone has the file open for writing. Other failures, a missing file among them, count
  // as not busy.
  const uint32_t code = file.Open(fileName, platform::File::Mode::Read, platform::File::Share::Read);
  return platform::KindOf(code) == platform::ErrorKind::SharingViolation;
}

bool TssFileLock::IsOccupiedFile(const std::string &iniFileName) {
  platform::TWaitLayer &waits = TLayer<platform::TWaitLayer>::Current();
  const uint64_t start = waits.TickCount();
  // Multiplied in 64 bits so that large settings cannot overflow; negative ones count as 0. The
  // defaults give 30 x 200 = 6000 ms.
  const uint64_t limit = static_cast<uint64_t>(FRetryCount < 0 ? 0 : FRetryCount) *
                         static_cast<uint64_t>(FWaitingTime < 0 ? 0 : FWaitingTime);
  int32_t count = 0;
  while (IsFileBusy(iniFileName)) {
    ++count;
    // Whichever limit is reached first ends the wait; the clock matters when tests or waits take
    // longer than planned. With a retry count of 0 the first busy test already gives true.
    if (count > FRetryCount || waits.TickCount() - start > limit) return true;
    platform::WaitWithMessages(static_cast<unsigned>(FWaitingTime < 0 ? 0 : FWaitingTime));
  }
  return false;
}

bool TssFileLock::LockFile(const std::string &iniFileName) {
  const std::string lockName = GetLockFileName(iniFileName);
  // Locks are not counted: a second call succeeds at once, and a single UnLock releases the file.
  if (FFHdl.count(lockName) != 0) return true;
  if (IsOccupiedFile(iniFileName)) return false;
  // At least one try is made, even with a retry count of 0 or less.
  const int32_t tries = FRetryCount < 1 ? 1 : FRetryCount;
  auto file = std::make_unique<platform::File>();
  for (int32_t attempt = 1; attempt <= tries; ++attempt) {
    // Opening without sharing is the lock itself: while this handle is open, the same call in
    // another process fails. The handle must therefore live on in FFHdl.
    if (file->Open(lockName, platform::File::Mode::Replace, platform::File::Share::None) == 0) {
      FFHdl.emplace(lockName, std::move(file));
      return true;
    }
    // No wait follows the last try. The defaults make 30 tries with 29 waits, about 5.8 seconds,
    // on top of any time spent in IsOccupiedFile.
    if (attempt < tries) platform::WaitWithMessages(static_cast<unsigned>(FWaitingTime < 0 ? 0 : FWaitingTime));
  }
  return false;
}

void TssFileLock::UnLockFile(const std::string &iniFileName) {
  const auto it = FFHdl.find(GetLockFileName(iniFileName));
  // Releasing a lock that is not held does nothing, so callers need not test first.
  if (it == FFHdl.end()) return;
  it->second->CloseAndRemove(it->first);
  FFHdl.erase(it);
}

bool TssFileLock::IsLockedFile(const std::string &iniFileName) {
  const std::string lockName = GetLockFileName(iniFileName);
  if (FFHdl.count(lockName) != 0) return true;
  if (IsFileBusy(iniFileName)) return true;
  platform::File probe;
  // Tries what LockFile would do and gives the handle up at once. Any failure to open counts as
  // locked. The answer holds only for the moment of the test; to work on the file, take the lock.
  if (probe.Open(lockName, platform::File::Mode::Replace, platform::File::Share::None) != 0) return true;
  probe.Close();
  return false;
}

// The forms without a name work on the file given to the constructor.
bool TssFileLock::Lock() { return LockFile(FFileName); }
void TssFileLock::UnLock() { UnLockFile(FFileName); }
bool TssFileLock::IsLocked() { return IsLockedFile(FFileName); }
bool TssFileLock::isOccupied() { return IsOccupiedFile(FFileName); }

bool TssFileLock::Lock(const std::string &FileName, const std::string &WaitingTime, const std::string &RetryCount) {
  // The settings stay in force for later calls too, those for the object's own file included.
  if (!WaitingTime.empty()) FWaitingTime = ToInteger(WaitingTime);
  if (!RetryCount.empty()) FRetryCount = ToInteger(RetryCount);
  return LockFile(FileName);
}

void TssFileLock::UnLock(const std::string &FileName) { UnLockFile(FileName); }
bool TssFileLock::IsLocked(const std::string &FileName) { return IsLockedFile(FileName); }

// ---------------------------------------------------------------------------
// TssIniFile

TssIniFile::TssIniFile(const std::string &IniFileName, bool OldStyle) : FOldStyle(OldStyle) {
  // The name must be settled first, because the lock is made from the full path. The test for
  // other users then waits with the default settings, as no setter can be called earlier.
  SetIniFileName(IniFileName);
  Ini_Lock = std::make_unique<TssFileLock>(FFileName);
  if (Ini_Lock->isOccupied()) throw EssIniError(kOccupiedText, 9000);
}

TssIniFile::~TssIniFile() {
  try {
    UpdateFile();
  } catch (const std::exception &) {
    // Nothing to report to from here; UpdateFile raises to callers who ask.
  }
  // The lock goes last, so that a process waiting for it finds the changes already written.
  FSectionList.Clear();
  Ini_Lock.reset();
}

void TssIniFile::SetIniFileName(const std::string &name) {
  // A name with any folder part is used as it stands. This is decided once: SetOldStyle does not
  // move the file later, but it does change how ReadSectionValues treats quotes.
  if (FOldStyle && path::FolderPrefixOf(name).empty()) {
    TssSystemInfo info;
    FFileName = path::Join(info.WindowsDir(), name);
  } else {
    FFileName = name;
  }
}

void TssIniFile::LoadIfNeeded() {
  if (!ShouldRead) return;
  // A missing file counts as read, so that WriteString can start a new one.
  if (!platform::FileExists(FFileName)) {
    ShouldRead = false;
    return;
  }
  // Opened before the old model is dropped: an exception from here leaves the list as it was and
  // ShouldRead set.
  TssTextStream stream(FFileName);
  FSectionList.Clear();
  try {
    ParseIniSections(stream, FSectionList);
  } catch (const std::exception &) {
    // No operation may go on with part of the file: the next one reads again.
    FSectionList.Clear();
    throw EssIniError(kParseErrorText, 9000);
  }
  // Only now: a file that could not be read must not count as an empty one,
  // whose write-back would replace it.
  ShouldRead = false;
}

// Expects the name in ANSI already. An empty name finds the section without a header, if there is
// one.
TssIniSection *TssIniFile::FindSection(std::string_view sectionAnsi) const {
  for (size_t i = 0; i < FSectionList.Count(); ++i)
    if (SameIniName(FSectionList[i]->Section(), sectionAnsi)) return FSectionList[i];
  return nullptr;
}

std::string TssIniFile::ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) {
  LoadIfNeeded();
  const TssIniSection *section = FindSection(ToAnsi(Section));
  if (section == nullptr) return Default;
  const TssIniRec *rec = section->FindIniRec(ToAnsi(Ident));
  // Default stands in only for an absent key; a key with an empty value gives the empty text.
  if (rec == nullptr) return Default;
  std::string text;
  // Quotes are taken off the ANSI bytes first, and the exact conversion then reports bytes that
  // form no text.
  if (!platform::AnsiToUtf8Exact(Unquoted(rec->Value(), true), text)) throw EssIniTextError(FFileName);
  return text;
}

void TssIniFile::WriteString(const std::string &Section, const std::string &Ident, const std::string &Value) {
  LoadIfNeeded();
  const std::string sectionAnsi = ToAnsi(Section);
  TssIniSection *section = FindSection(sectionAnsi);
  if (section == nullptr) {
    auto created = std::make_unique<TssIniSection>(sectionAnsi);
    // A section without a name has no header: only at the head of the file
    // do its lines not read back as part of the section before them.
    section = created->Section().empty() ? FSectionList.Insert(0, std::move(created))
                                         : FSectionList.Add(std::move(created));
  }
  const std::string identAnsi = ToAnsi(Ident);
  if (TssIniRec *rec = section->FindIniRec(identAnsi))
    rec->SetValue(ToAnsi(Value));
  else
    section->AddIniRec(identAnsi, ToAnsi(Value), "");
  // The last record goes up past the blank lines before it.
  TssList<TssIniRec> &records = section->IniRecList();
  // With a=1, two blank lines and a new b=2, target falls from 3 to 1 and the order becomes a=1,
  // b=2, blank, blank. The blank lines so keep separating this section from the next.
  const size_t count = records.Count();
  if (count >= 2) {
    size_t target = count - 1;
    while (target > 0 && records[target - 1]->IsBlank()) --target;
    if (target < count - 1) records.Move(count - 1, target);
  }
  // Only the model has changed so far; the file follows with UpdateFile, Unlock or the destructor.
  IsEditing = true;
}

void TssIniFile::DeleteKey(const std::string &Section, const std::string &Ident) {
  LoadIfNeeded();
  TssIniSection *section = FindSection(ToAnsi(Section));
  if (section == nullptr) return;
  int index = -1;
  // Nothing found leaves IsEditing alone, so the file is not rewritten for no reason. Of several
  // equal keys only the first is deleted.
  if (section->FindIniRecAndIndex(ToAnsi(Ident), index) == nullptr) return;
  section->IniRecList().Delete(static_cast<size_t>(index));
  IsEditing = true;
}

void TssIniFile::EraseSection(const std::string &Section) {
  LoadIfNeeded();
  TssIniSection *section = FindSection(ToAnsi(Section));
  if (section == nullptr) return;
  // The comments need a section to move to. The first section has none before it, so a nameless
  // one is put at the head, where its lines need no header.
  const std::ptrdiff_t index = FSectionList.IndexOf(section);
  TssIniSection *before = nullptr;
  if (index == 0)
    before = FSectionList.Insert(0, std::make_unique<TssIniSection>(""));
  else
    before = FSectionList[static_cast<size_t>(index - 1)];
  TssList<TssIniRec> &records = section->IniRecList();
  for (size_t i = 0; i < records.Count();) {
    // Keys and blank lines stay behind and go with the section. After Extract the next record has
    // moved to position i, so i must not advance.
    if (!records[i]->IsKey() && !records[i]->Comment().empty())
      before->IniRecList().Add(records.Extract(i));
    else
      ++i;
  }
  // Removed by pointer, because the insert at the head would have made the index wrong by one.
  FSectionList.Remove(section);
  IsEditing = true;
  // Drops the nameless section again when no comment came into it.
  if (before->Section().empty() && before->IniRecList().Empty()) FSectionList.Remove(before);
}

void TssIniFile::ReadSection(const std::string &Section, std::vector<std::string> &Strings) {
  LoadIfNeeded();
  // Emptied before the search, so an absent section gives an empty list and not the caller's old
  // entries.
  Strings.clear();
  const TssIniSection *section = FindSection(ToAnsi(Section));
  if (section == nullptr) return;
  const TssList<TssIniRec> &records = section->IniRecList();
  for (size_t i = 0; i < records.Count(); ++i)
    if (records[i]->IsKey()) Strings.push_back(FromAnsi(records[i]->Ident()));
}

void TssIniFile::ReadSections(std::vector<std::string> &Strings) {
  LoadIfNeeded();
  Strings.clear();
  for (size_t i = 0; i < FSectionList.Count(); ++i)
    if (!FSectionList[i]->Section().empty()) Strings.push_back(FromAnsi(FSectionList[i]->Section()));
}

void TssIniFile::ReadSectionValues(const std::string &Section, std::vector<std::string> &Strings) {
  LoadIfNeeded();
  Strings.clear();
  const TssIniSection *section = FindSection(ToAnsi(Section));
  if (section == nullptr) return;
  const TssList<TssIniRec> &records = section->IniRecList();
  for (size_t i = 0; i < records.Count(); ++i) {
    const TssIniRec &rec = *records[i];
    if (!rec.IsKey()) continue;
    // Old style takes off double quotes only, and otherwise the value stays as stored, unlike
    // ReadString, which strips both kinds. Keys whose value is then empty are left out, though
    // ReadSection lists them.
    const std::string_view value = FOldStyle ? Unquoted(rec.Value(), false) : std::string_view(rec.Value());
    if (!value.empty()) Strings.push_back(FromAnsi(rec.Ident()) + "=" + FromAnsi(value));
  }
}

// Does not use FindSection, which would find the section without a name for an empty text; here
// that gives false.
bool TssIniFile::SectionExists(const std::string &Section) {
  LoadIfNeeded();
  const std::string wanted = ToAnsi(Section);
  for (size_t i = 0; i < FSectionList.Count(); ++i) {
    const std::string &name = FSectionList[i]->Section();
    if (!name.empty() && SameIniName(name, wanted)) return true;
  }
  return false;
}

bool TssIniFile::EntryExists(const std::string &Section, const std::string &Ident) {
  LoadIfNeeded();
  const TssIniSection *section = FindSection(ToAnsi(Section));
  if (section == nullptr) return false;
  const std::string wanted = ToAnsi(Ident);
  const TssList<TssIniRec> &records = section->IniRecList();
  for (size_t i = 0; i < records.Count(); ++i)
    if (records[i]->IsKey() && SameIniName(records[i]->Ident(), wanted)) return true;
  return false;
}

bool TssIniFile::ValueExists(const std::string &Section, const std::string &Ident) {
  // False for an absent key and also for one with nothing in it, such as a= or a="". A value that
  // cannot be converted raises as in ReadString.
  return !ReadString(Section, Ident, "").empty();
}

std::string TssIniFile::BuildText() const { return BuildIniText(FSectionList); }

void TssIniFile::UpdateFile() {
  if (!IsEditing) return;
  // Cleared whatever the write-back does: the changes count as written.
  IsEditing = false;
  // The lock's retry settings serve the write-back as well. After a failure nothing is pending any
  // more, so neither a second call nor the destructor tries again.
  WriteIniText(FFileName, BuildText(), Ini_Lock->RetryCount(), Ini_Lock->WaitingTime());
}

bool TssIniFile::IsLocked() { return Ini_Lock->IsLocked(); }

bool TssIniFile::Lock() {
  if (!Ini_Lock->Lock()) return false;
  // Another process may have written the file before the lock was obtained, so the model can be
  // out of date. When the lock fails, the model and its pending changes stay.
  ShouldRead = true;
  return true;
}

void TssIniFile::Unlock() {
  // Written while the lock is still held, so that no other holder can come between. If this
  // raises, the lock stays until Unlock is called again or the object is destroyed.
  UpdateFile();
  Ini_Lock->UnLock();
}
