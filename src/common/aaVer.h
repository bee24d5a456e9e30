#pragma once
// A release version as the maker's products state it: year, month and an
// optional release mark, written 2019年04月版B (the long form) or, with a
// two-digit year, 第98.04版B (the short or DOS form).
//
//   TaaVersion archive = TaaVersion::CreateFromVersionString("2019年04月版B");
//   TaaVersion installed = TaaVersion::CreateFromVersionString(text);
//   if (archive.Compare(installed) > 0) ...   // newer
//
// A text in neither form holds no version (year and month 0, older than
// every real version); a text in a form whose year or month is not an
// integer raises EConvertError "'20AB' は整数ではありません".
// Strings are UTF-8; positions and the ordering of release marks count
// UTF-16 code units.
#include <cstdint>
#include <string>

class TaaVersion {
public:
  // From the compact form: 1-4 year, 5-6 month, 7 to the end the release mark ("201904B").
  explicit TaaVersion(const std::string &VersionYYYYMMA = std::string());
  // From the long or the short form.
  static TaaVersion CreateFromVersionString(const std::string &VersionString);
  virtual ~TaaVersion() = default;
  TaaVersion(const TaaVersion &) = default;
  TaaVersion &operator=(const TaaVersion &) = default;

  int32_t VersionYYYY() const { return FVersionYYYY; }
  int32_t VersionMM() const { return FVersionMM; }
  std::string ReleaseNo() const;

  // The long form; years before 2000 print in the short form. A value
  // without a version prints "    年  月版".
  std::string VersionString() const;
  // Parses the long or the short form.
  void SetVersionString(const std::string &text);
  // The display text when one was set, else the long form.
  std::string DispVersionString() const;
  void SetDispVersionString(const std::string &text) { FDispVersionString = text; }
  // The short form ("第  .  版" without a version).
  virtual std::string DosVersionString() const;
  // Parses the short form without testing its fixed characters.
  virtual void SetDosVersionString(const std::string &text);

  // Sets the value from the compact form.
  void SetVersion(const std::string &YYYYMMA);
  // -1 when this value is older than the other, 0 when equal, 1 when newer:
  // by year, then month, then release mark (code unit by code unit; a mark
  // that is a prefix of the other is older).
  int Compare(const TaaVersion &CompareVersion) const;
  // Year and month both non-zero.
  bool IsGoodVersion() const { return FVersionYYYY != 0 && FVersionMM != 0; }
  // Copies the version and the display text.
  void Assign(const TaaVersion &Source);
  // No version, no display text.
  void Clear();

private:
  void SetCompact(std::u16string compact);

  int32_t FVersionYYYY = 0;
  int32_t FVersionMM = 0;
  std::u16string FReleaseNo;
  std::string FDispVersionString;
};
