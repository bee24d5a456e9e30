#pragma once
// INI files guarded by a lock file: text files of named sections holding
// key=value lines, read once into a model that keeps every line (comments and
// blank lines included) and written back whole.
//
//   TssIniFile ini(path);                 // EssIniError 9000 while another
//                                         // process holds the file for writing
//   std::string v = ini.ReadString("INFO", "Version", "2000年01月版");
//   ini.WriteString("INFO", "Version", "2019年04月版");
//   ini.UpdateFile();                     // raises the file error of a failed write-back
//
// The destructor writes pending changes too, but cannot report a failure.
// Keys and sections match without regard to case or surrounding blanks;
// values are trimmed, and reading strips one pair of enclosing quotes. The
// file's text is in the system's ANSI code page; lines end in CR LF when
// written. The interface takes and gives UTF-8; the model (TssIniSection,
// TssIniRec) holds the file's own bytes.
//
// Two processes coordinate through a lock file named after the INI file with
// the extension "._@#", held open exclusively while locked (Lock, Unlock).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"
#include "common/ssList.h"
#include "common/ssStream.h"
#include "platform/File.h"

// The errors of INI files, with the code 9000.
class EssIniError : public Exception {
public:
  explicit EssIniError(std::string message, int32_t errorCode = 9000)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  int32_t ErrorCode;
};

// A value whose bytes form no text in the system's ANSI code page (a UTF-8
// file under code page 932, a Shift_JIS file under a UTF-8 locale): read with
// replacement characters it would be another text, a version read as none.
// ReadString refuses such a value with this error (code 9000).
class EssIniTextError : public EssIniError {
public:
  explicit EssIniTextError(const std::string &fileName);
  std::string FileName;
};

// One line of a section: a key with its value, a comment, or a blank line
// (no key, no comment). Text in the ANSI code page.
class TssIniRec {
public:
  // Key and value are stored trimmed, the comment as given.
  TssIniRec(std::string_view aIdent, std::string_view aValue, std::string_view aComment);
  virtual ~TssIniRec() = default;

  const std::string &Ident() const { return FIdent; }
  void SetIdent(std::string_view value);
  const std::string &Value() const { return FValue; }
  void SetValue(std::string_view value);
  const std::string &Comment() const { return FComment; }
  void SetComment(std::string_view value) { FComment = std::string(value); }

  bool IsKey() const { return !FIdent.empty(); }
  bool IsBlank() const { return FIdent.empty() && FComment.empty(); }

private:
  std::string FIdent;
  std::string FValue;
  std::string FComment;
};

// One section: its name (empty for the lines before the first header) and
// its records in file order.
class TssIniSection {
public:
  explicit TssIniSection(std::string_view aSection);
  virtual ~TssIniSection() = default;

  const std::string &Section() const { return FSection; }
  void SetSection(std::string_view value);
  TssList<TssIniRec> &IniRecList() { return FIniRecList; }
  const TssList<TssIniRec> &IniRecList() const { return FIniRecList; }

  // The first record whose key matches (ANSI text), or null.
  TssIniRec *FindIniRec(std::string_view aIdent) const;
  // The same, with its position from 0 (-1 when absent).
  TssIniRec *FindIniRecAndIndex(std::string_view aIdent, int &Index) const;
  // Reads records until the next header or the end of the stream.
  void SettingIniRecList(TssTextStream &Stream);
  TssIniRec *AddIniRec(std::string_view Ident, std::string_view Value, std::string_view Comment);

private:
  std::string FSection;
  TssList<TssIniRec> FIniRecList;
};

// The parse and the text as written, without any I/O: the same bytes give the
// same model on every platform.
//   Lines are trimmed of characters of code 32 or less. A line "[name]" with a
//   name opens a section; a header with nothing (or only blanks) between its
//   brackets names no section and is kept as a comment of the section it
//   stands in, so that it is written back as it was.
void ParseIniSections(TssTextStream &stream, TssList<TssIniSection> &sections);
std::string BuildIniText(const TssList<TssIniSection> &sections);
// Whether two names match: trimmed, upper-cased by the user's locale rules.
bool SameIniName(std::string_view stored, std::string_view wanted);
// The text without characters of code 32 or less at either end.
std::string_view TrimIni(std::string_view text);

// The lock of an INI file: its lock file held open exclusively.
class TssFileLock {
public:
  explicit TssFileLock(const std::string &FileName);
  // Releases every lock this object holds.
  virtual ~TssFileLock();
  TssFileLock(const TssFileLock &) = delete;
  TssFileLock &operator=(const TssFileLock &) = delete;

  int32_t WaitingTime() const { return FWaitingTime; }
  void SetWaitingTime(int32_t value) { FWaitingTime = value; }
  int32_t RetryCount() const { return FRetryCount; }
  void SetRetryCount(int32_t value) { FRetryCount = value; }

  // True once the lock file is held (at once when this object holds it);
  // false when the INI file stays occupied or the lock file stays held by
  // another process through the retries.
  bool Lock();
  // Closes and deletes the lock file when this object holds it.
  void UnLock();
  // Held by this object, the INI file busy, or the lock file held elsewhere.
  // The test may leave an empty lock file behind, which locks nothing.
  bool IsLocked();
  // The INI file stays busy through the waits: RetryCount tests at most,
  // WaitingTime milliseconds apart, about RetryCount x WaitingTime in all.
  bool isOccupied();

  // The same for another INI file. Lock first takes WaitingTime and
  // RetryCount from its texts when they are not empty (EConvertError
  // "'%s' は整数ではありません" when one is not an integer).
  bool Lock(const std::string &FileName, const std::string &WaitingTime, const std::string &RetryCount);
  void UnLock(const std::string &FileName);
  bool IsLocked(const std::string &FileName);

  // The INI file's name with its extension replaced by "._@#" (appended
  // when it has none).
  static std::string GetLockFileName(const std::string &iniFileName);
  // Another process holds the file open for writing or exclusively.
  static bool IsFileBusy(const std::string &fileName);

private:
  bool LockFile(const std::string &iniFileName);
  void UnLockFile(const std::string &iniFileName);
  bool IsLockedFile(const std::string &iniFileName);
  bool IsOccupiedFile(const std::string &iniFileName);

  std::string FFileName;
  int32_t FWaitingTime = 200;
  int32_t FRetryCount = 30;
  // The lock files held, by lock file name.
  std::map<std::string, std::unique_ptr<platform::File>> FFHdl;
};

// The platform library's abstract INI file: reading and writing strings by
// section and key, and the lists the sections give.
class TCustomIniFile {
public:
  virtual ~TCustomIniFile() = default;
  virtual std::string ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) = 0;
  virtual void WriteString(const std::string &Section, const std::string &Ident, const std::string &Value) = 0;
  virtual void ReadSection(const std::string &Section, std::vector<std::string> &Strings) = 0;
  virtual void ReadSections(std::vector<std::string> &Strings) = 0;
  virtual void ReadSectionValues(const std::string &Section, std::vector<std::string> &Strings) = 0;
  virtual void EraseSection(const std::string &Section) = 0;
  virtual void DeleteKey(const std::string &Section, const std::string &Ident) = 0;
  virtual void UpdateFile() = 0;
};

class TssIniFile : public TCustomIniFile {
public:
  // In old style a name without a folder lies in the Windows folder.
  // EssIniError 9000 "他のプロセスで利用されています" when the file stays
  // occupied through the waits. The file is not read here.
  explicit TssIniFile(const std::string &IniFileName, bool OldStyle = false);
  // Writes back pending changes (a failure goes unreported: call UpdateFile
  // to see it) and releases the lock.
  ~TssIniFile() override;
  TssIniFile(const TssIniFile &) = delete;
  TssIniFile &operator=(const TssIniFile &) = delete;

  // The value of the first matching key without one pair of enclosing
  // quotes; Default when the section or key is absent.
  std::string ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) override;
  void WriteString(const std::string &Section, const std::string &Ident, const std::string &Value) override;
  void ReadSection(const std::string &Section, std::vector<std::string> &Strings) override;
  void ReadSections(std::vector<std::string> &Strings) override;
  void ReadSectionValues(const std::string &Section, std::vector<std::string> &Strings) override;
  // Drops the section; its comment lines move to the end of the section
  // before it.
  void EraseSection(const std::string &Section) override;
  void DeleteKey(const std::string &Section, const std::string &Ident) override;
  // Writes the whole text back when something was changed. A failure raises
  // the system's file error and leaves the file as it was; the changes count
  // as written all the same.
  void UpdateFile() override;

  virtual bool IsLocked();
  // Takes the lock; the next operation then reads the file afresh,
  // discarding unsaved changes.
  virtual bool Lock();
  // Writes back, then releases the lock.
  virtual void Unlock();
  virtual bool SectionExists(const std::string &Section);
  virtual bool EntryExists(const std::string &Section, const std::string &Ident);
  virtual bool ValueExists(const std::string &Section, const std::string &Ident);

  bool OldStyle() const { return FOldStyle; }
  void SetOldStyle(bool value) { FOldStyle = value; }
  int32_t RetryCount() const { return Ini_Lock->RetryCount(); }
  void SetRetryCount(int32_t value) { Ini_Lock->SetRetryCount(value); }
  int32_t WaitingTime() const { return Ini_Lock->WaitingTime(); }
  void SetWaitingTime(int32_t value) { Ini_Lock->SetWaitingTime(value); }
  const std::string &FileName() const { return FFileName; }

private:
  void SetIniFileName(const std::string &name);
  void LoadIfNeeded();
  TssIniSection *FindSection(std::string_view sectionAnsi) const;
  std::string BuildText() const;

  bool ShouldRead = true;
  bool IsEditing = false;
  std::unique_ptr<TssFileLock> Ini_Lock;
  TssList<TssIniSection> FSectionList;
  std::string FFileName;
  bool FOldStyle = false;
};
