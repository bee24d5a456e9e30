// The INI line model from bytes, without any I/O: the same vectors on both
// targets. Each case gives the model the parse builds and the text the
// write-back makes of it.
#include "common/ssIniFil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Stream.h"

namespace {

// The model as one line per section and record: "[name]" (or "[]" for the
// section without a name), "K ident=value", "C comment", "B".
std::string Dump(const TssList<TssIniSection> &sections) {
  std::string out;
  for (size_t s = 0; s < sections.Count(); ++s) {
    out += "[" + sections[s]->Section() + "]\n";
    const TssList<TssIniRec> &records = sections[s]->IniRecList();
    for (size_t r = 0; r < records.Count(); ++r) {
      const TssIniRec &rec = *records[r];
      if (rec.IsKey())
        out += "K " + rec.Ident() + "=" + rec.Value() + "\n";
      else if (!rec.Comment().empty())
        out += "C " + rec.Comment() + "\n";
      else
        out += "B " + rec.Value() + "\n";
    }
  }
  return out;
}

void Parse(const std::string &bytes, TssList<TssIniSection> &sections) {
  TMemoryStream memory(bytes.data(), bytes.size());
  TssTextStream stream(memory);
  ParseIniSections(stream, sections);
}

// Lines of a text the way the reader splits them.
size_t LineCount(const std::string &bytes) {
  TMemoryStream memory(bytes.data(), bytes.size());
  TssTextStream stream(memory);
  size_t n = 0;
  while (!stream.IsEof()) {
    stream.GetLine();
    ++n;
  }
  return n;
}

struct Vector {
  const char *name;
  std::string input;
  std::string model;
  std::string written;
};

const std::string kBom = "\xEF\xBB\xBF";
const std::string kGarbage = std::string("\x00\xFF\xFE\x80\x01", 5) + "\x1b[0m\x7f\xc3\x28";

std::vector<Vector> Vectors() {
  return {
      {"empty file", "", "", ""},
      {"one section", "[INFO]\r\nVersion=2019年04月版\r\n", "[INFO]\nK Version=2019年04月版\n",
       "[INFO]\r\nVersion=2019年04月版\r\n"},
      {"blanks around everything", "  [ Info ]  \r\n  version  =  2019年04月版  \r\n",
       "[Info]\nK version=2019年04月版\n", "[Info]\r\nversion=2019年04月版\r\n"},
      {"comments, blanks, lines without '=' and values holding '='",
       "; head\r\n[A]\r\n\r\n;c1\r\nno equals here\r\nk=v=w\r\n\t\r\n", "[]\nC ; head\n[A]\nB \nC ;c1\nC no equals here\nK k=v=w\nB \n",
       "; head\r\n[A]\r\n\r\n;c1\r\nno equals here\r\nk=v=w\r\n\r\n"},
      {"LF only and a last line without an ending", "[A]\nx=1\ny=2", "[A]\nK x=1\nK y=2\n", "[A]\r\nx=1\r\ny=2\r\n"},
      {"CR only", "[A]\rx=1\r", "[A]\nK x=1\n", "[A]\r\nx=1\r\n"},
      {"a byte-order mark keeps the first header from being one", kBom + "[INFO]\r\nVersion=1\r\n",
       "[]\nC " + kBom + "[INFO]\nK Version=1\n", kBom + "[INFO]\r\nVersion=1\r\n"},
      {"empty header is a comment of its section", "[A]\r\na=1\r\n[]\r\nb=2\r\n[  ]\r\n",
       "[A]\nK a=1\nC []\nK b=2\nC [  ]\n", "[A]\r\na=1\r\n[]\r\nb=2\r\n[  ]\r\n"},
      {"empty header as the first line", "[]\r\n[B]\r\n", "[]\nC []\n[B]\n", "[]\r\n[B]\r\n"},
      {"two sections of one name stay two", "[INFO]\r\na=1\r\n[info]\r\na=2\r\n", "[INFO]\nK a=1\n[info]\nK a=2\n",
       "[INFO]\r\na=1\r\n[info]\r\na=2\r\n"},
      {"a line that begins with '=' comes back empty", "[A]\r\n=lost\r\n", "[A]\nB lost\n", "[A]\r\n\r\n"},
      {"brackets that make no header", "[open\r\n[a=b]\r\nx]\r\n[x=1\r\n",
       "[]\nC [open\n[a=b]\nC x]\nK [x=1\n", "[open\r\n[a=b]\r\nx]\r\n[x=1\r\n"},
      {"binary garbage", "[G]\r\n" + kGarbage + "\r\nk=" + kGarbage + "\r\n",
       "[G]\nC \xFF\xFE\x80\x01\x1b[0m\x7f\xc3\x28\nK k=\xFF\xFE\x80\x01\x1b[0m\x7f\xc3\x28\n",
       "[G]\r\n\xFF\xFE\x80\x01\x1b[0m\x7f\xc3\x28\r\nk=\xFF\xFE\x80\x01\x1b[0m\x7f\xc3\x28\r\n"},
  };
}

TEST(IniParse, VectorsGiveTheirModelAndTheirText) {
  for (const Vector &v : Vectors()) {
    SCOPED_TRACE(v.name);
    TssList<TssIniSection> sections;
    Parse(v.input, sections);
    EXPECT_EQ(Dump(sections), v.model);
    EXPECT_EQ(BuildIniText(sections), v.written);
  }
}

TEST(IniParse, EveryLineIsWrittenBackAndASecondRoundChangesNothing) {
  std::vector<std::string> inputs;
  for (const Vector &v : Vectors()) inputs.push_back(v.input);
  inputs.push_back("[A]\r\n" + std::string(1 << 20, 'x') + "=" + std::string(1 << 20, 'y') + "\r\n[B]\r\nb=1");
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 23));
  }
  inputs.push_back(noise);
  for (const std::string &input : inputs) {
    TssList<TssIniSection> first;
    Parse(input, first);
    const std::string text = BuildIniText(first);
    EXPECT_EQ(LineCount(text), LineCount(input));
    TssList<TssIniSection> second;
    Parse(text, second);
    // Compared as a flag: the noise would fill the log.
    EXPECT_TRUE(BuildIniText(second) == text) << "input of " << input.size() << " bytes";
  }
}

TEST(IniParse, VeryLongLinesAreKeptWhole) {
  const std::string value(3 * TssTextStream::kBufferSize + 17, 'v');
  TssList<TssIniSection> sections;
  Parse("[L]\nk=" + value + "\n;" + value, sections);
  ASSERT_EQ(sections.Count(), 1u);
  EXPECT_EQ(sections[0]->FindIniRec("K")->Value(), value);
  EXPECT_EQ(sections[0]->IniRecList()[1]->Comment(), ";" + value);
}

TEST(IniParse, NamesMatchWithoutRegardToCaseOrBlanks) {
  EXPECT_TRUE(SameIniName("Version", "VERSION"));
  EXPECT_TRUE(SameIniName(" info ", "INFO"));
  EXPECT_FALSE(SameIniName("Version", "Versions"));
  EXPECT_FALSE(SameIniName("", "x"));
  EXPECT_TRUE(SameIniName("", "  "));
  EXPECT_EQ(TrimIni(std::string("\x01 a b\t\x1f", 7)), "a b");
}

TEST(IniParse, SectionFindsTheFirstMatchWithItsIndex) {
  TssIniSection section(" S ");
  EXPECT_EQ(section.Section(), "S");
  section.AddIniRec("", "", ";c");
  section.AddIniRec(" key ", " 1 ", "");
  section.AddIniRec("KEY", "2", "");
  int index = 7;
  TssIniRec *rec = section.FindIniRecAndIndex("Key", index);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Value(), "1");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(section.FindIniRecAndIndex("none", index), nullptr);
  EXPECT_EQ(index, -1);
  rec->SetIdent("  renamed ");
  rec->SetValue("\t2 ");
  rec->SetComment("  as given ");
  EXPECT_EQ(rec->Ident(), "renamed");
  EXPECT_EQ(rec->Value(), "2");
  EXPECT_EQ(rec->Comment(), "  as given ");
}

} // namespace
