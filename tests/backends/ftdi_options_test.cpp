// How an FTDI adapter is named, checked before anything is opened.

#include "backends/ftdi_options.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Form = FtdiDescription::Form;

TEST(FtdiDescription, EachFormAndItsChannel) {
  struct Case {
    std::string text;
    Form form;
    int vendor, product;
    unsigned index;
    std::string serial;
    char channel;
  };
  const Case cases[] = {
      {"", Form::First, 0, 0, 0, "", 'A'},
      {":B", Form::First, 0, 0, 0, "", 'B'},
      {":a", Form::First, 0, 0, 0, "", 'A'},
      {"i:0x0403:0x6014", Form::Ids, 0x0403, 0x6014, 0, "", 'A'},
      {"i:1027:24592:2", Form::Ids, 0x0403, 0x6010, 2, "", 'A'},    // decimal, as libftdi reads it
      {"i:02003:0x6010:B", Form::Ids, 0x0403, 0x6010, 0, "", 'B'},  // octal
      {"i:0x0403:0x6010:1:B", Form::Ids, 0x0403, 0x6010, 1, "", 'B'},
      {"s:FT4XYZ", Form::Serial, 0, 0, 0, "FT4XYZ", 'A'},
      {"s:FT4XYZ:B", Form::Serial, 0, 0, 0, "FT4XYZ", 'B'},
      {"s:0x0403:0x6010:FT4XYZ", Form::Serial, 0x0403, 0x6010, 0, "FT4XYZ", 'A'},
      {"s:0x0403:0x6010:FT4XYZ:B", Form::Serial, 0x0403, 0x6010, 0, "FT4XYZ", 'B'},
      // Not a channel: without it, what is left is no description.
      {"s:0x0403:0x6010:B", Form::Serial, 0x0403, 0x6010, 0, "B", 'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FtdiDescription::Parsed parsed = FtdiDescription::Parse(c.text);
    ASSERT_FALSE(parsed.Failed()) << parsed.message;
    const FtdiDescription* d = &parsed.description;
    EXPECT_EQ(d->form, c.form);
    EXPECT_EQ(d->vendor, c.vendor);
    EXPECT_EQ(d->product, c.product);
    EXPECT_EQ(d->index, c.index);
    EXPECT_EQ(d->serial, c.serial);
    EXPECT_EQ(d->channel, c.channel);
    EXPECT_EQ(d->text, c.text);
  }
  const FtdiDescription::Parsed parsed = FtdiDescription::Parse("d:003/012:B");
  ASSERT_FALSE(parsed.Failed()) << parsed.message;
  const FtdiDescription* d = &parsed.description;
  EXPECT_EQ(d->form, Form::BusDevice);
  EXPECT_EQ(d->bus, 3u);
  EXPECT_EQ(d->device, 10u) << "012 is octal, as libftdi's strtoul reads it";
  EXPECT_EQ(d->channel, 'B');
}

TEST(FtdiDescription, WhatIsNotOneIsNamedWithTheForms) {
  struct Case {
    const char* text;
    const char* said;
  };
  for (const auto& c :
       {Case{"i:0x0403", "none of"}, Case{"i:0x0403:0x6014:0x6010:2", "none of"},
        Case{"i:0x10000:0x6014", "up to 0xFFFF"}, Case{"i:0x0403:zz", "VID and PID"},
        Case{"i:0x0403:0x6014:C", "INDEX"}, Case{"s:", "needs a serial number"},
        Case{"s:0x0403:0x6014:", "needs a serial number"}, Case{"s:A:B:C", "VID and PID"},
        Case{"d:5", "bus and device"}, Case{"d:300/1", "bus and device"}, Case{"x:1", "none of"},
        Case{"B", "none of"}, Case{"FT4XYZ", "s:SERIAL"}}) {
    SCOPED_TRACE(c.text);
    const FtdiDescription::Parsed parsed = FtdiDescription::Parse(c.text);
    const std::string& error = parsed.message;
    EXPECT_TRUE(parsed.Failed());
    EXPECT_TRUE(parsed.bad_content);
    EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

TEST(FtdiPins, AssignmentsAndTheirErrors) {
  FtdiPins::Parsed parsed = FtdiPins::Parse("sclk=4,mosi=5,miso=6,cs=7");
  ASSERT_FALSE(parsed.Failed()) << parsed.message;
  EXPECT_EQ(parsed.pins.OutputMask(), 0xB0);
  parsed = FtdiPins::Parse("cs=0,sclk=3");
  ASSERT_FALSE(parsed.Failed()) << parsed.message;
  EXPECT_EQ(parsed.pins.cs, 0) << "the rest keep their usual pins";
  EXPECT_EQ(parsed.pins.mosi, 1);
  for (const char* bad : {"sclk=0,mosi=0", "clk=0", "sclk=9", "sclk", "sclk=1,miso=1", "cs=3,cs=4",
                          "sclk=5,mosi=1,sclk=5"}) {
    const FtdiPins::Parsed refused = FtdiPins::Parse(bad);
    EXPECT_TRUE(refused.Failed()) << bad;
    EXPECT_TRUE(refused.bad_content) << bad;
  }
  EXPECT_NE(FtdiPins::Parse("cs=3,cs=4").message.find("cs is given twice"), std::string::npos);
}

}  // namespace
}  // namespace qv
