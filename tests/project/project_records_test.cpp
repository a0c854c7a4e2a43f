// Polyads and transitions: their archive records against the fixtures of
// tests/reference/project_records.py, their status setter, and their
// drawing through a recording painter.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/archive.h"
#include "project/painter.h"
#include "project/polyad.h"
#include "project/transition.h"
#include "tests/project/recording_painter.h"

namespace {

// Reads a reference file from the folder named by PELK_TEST_DATA; a failed read marks the test
// failed and returns whatever was read, so the byte comparison that follows fails as well.
std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/" + name, bytes));
  return bytes;
}

// At 9 + 300 + 4 = 313 characters, the observed-levels name makes the round trip cover a long
// string alongside the short ones.
const std::string kLongName = "observed/" + std::string(300, 'x') + ".elv";

// Every field gets a distinct value so the stored bytes can match the fixture exactly; m_tElv is
// left at 0 so a zero time is stored and loaded too.
void FillPolyad(CPolyad& p) {
  p.m_rect = PainterRect{10, -20, 230, -75};
  p.m_nNumber = 1;
  p.m_nJMax = 20;
  p.m_nOrder = 5;
  p.m_bAddToUpper = 1;
  p.m_strName = "Dyad";
  p.m_strFunFile = "P1.fun";
  p.m_strParFile = "P1.par";
  p.m_strMteFile = "P1.mte";
  p.m_strEgnFile = "P1.egn";
  p.m_strElvFile = "P1.elv";
  p.m_bUseObserved = 1;
  p.m_strObsLevelsFile = kLongName;
  p.m_nStatus = 3;
  p.m_tPar = 1700000000;
  p.m_tMte = 1700000100;
  p.m_tEgn = 1700000200;
  p.m_tElv = 0;
}

// As for the polyad, each field differs from its default; m_tTir is 0, and m_tExtra lies before
// m_tPar.
void FillTransition(CTransition& t) {
  t.m_rect = PainterRect{-5, 7, 40, -31};
  t.m_nUpper = 1;
  t.m_nLower = 0;
  t.m_nDipoleOrder = 4;
  t.m_strName = "Dyad-GS";
  t.m_strParFile = "T10.par";
  t.m_strMteFile = "T10.mte";
  t.m_strTirFile = "T10.tir";
  t.m_strPrdFile = "T10.prd";
  t.m_bUseObserved = 1;
  t.m_strExpFile = "lines.exp";
  t.m_bDivideA1A2 = 1;
  t.m_nObsIntensityUnits = kIntensityCm2PerAtm;
  t.m_nStatus = 2;
  t.m_tPar = 1700000000;
  t.m_tMte = 1700000300;
  t.m_tTir = 0;
  t.m_tPrd = 1700000400;
  t.m_tExtra = 1690000000;
}

// Stores the filled polyad, compares the bytes with the fixture, then loads those same bytes into
// a fresh polyad.
TEST(PolyadRecord, StoresTheRecordLayoutAndLoadsItBack) {
  CPolyad polyad;
  FillPolyad(polyad);
  std::vector<uint8_t> bytes;
  {
    Archive archive = Archive::ForStoring(bytes);
    polyad.Serialize(archive);
  }
  EXPECT_EQ(bytes, Fixture("polyad_record.bin"));

  CPolyad loaded;
  Archive in = Archive::ForLoading(bytes);
  loaded.Serialize(in);
  // Nothing left over shows that loading reads exactly the bytes storing wrote.
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(loaded.m_rect, polyad.m_rect);
  EXPECT_EQ(loaded.m_nNumber, 1);
  EXPECT_EQ(loaded.m_nJMax, 20);
  EXPECT_EQ(loaded.m_nOrder, 5);
  EXPECT_EQ(loaded.m_bAddToUpper, 1);
  EXPECT_EQ(loaded.m_strName, "Dyad");
  EXPECT_EQ(loaded.m_strElvFile, "P1.elv");
  EXPECT_EQ(loaded.m_bUseObserved, 1);
  EXPECT_EQ(loaded.m_strObsLevelsFile, kLongName);
  EXPECT_EQ(loaded.m_nStatus, 3);
  EXPECT_EQ(loaded.m_tEgn, 1700000200);
  EXPECT_EQ(loaded.m_tElv, 0);
  // The .egn reader is not part of the record, so a loaded polyad has it closed and without a file
  // name.
  EXPECT_FALSE(loaded.m_egnReader.IsOpen());
  EXPECT_TRUE(loaded.m_egnReader.m_strFileName.empty());

  // A rectangle cut short ends the load with the end-of-file error.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 12);
  Archive shortArchive = Archive::ForLoading(cut);
  CPolyad partial;
  try {
    partial.Serialize(shortArchive);
    FAIL() << "no error";
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.cause(), ArchiveException::Cause::EndOfFile);
  }
}

TEST(TransitionRecord, StoresTheRecordLayoutAndIgnoresTheRepeatedItems) {
  CTransition transition;
  FillTransition(transition);
  std::vector<uint8_t> bytes;
  {
    Archive archive = Archive::ForStoring(bytes);
    transition.Serialize(archive);
  }
  EXPECT_EQ(bytes, Fixture("transition_record.bin"));

  // Both the current fixture and the older layout must load completely and give the same field
  // values.
  for (const char* name : {"transition_record.bin", "transition_record_old.bin"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> stored = Fixture(name);
    Archive in = Archive::ForLoading(stored);
    CTransition loaded;
    loaded.Serialize(in);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(loaded.m_rect, transition.m_rect);
    EXPECT_EQ(loaded.m_nUpper, 1);
    EXPECT_EQ(loaded.m_nLower, 0);
    EXPECT_EQ(loaded.m_nDipoleOrder, 4);
    EXPECT_EQ(loaded.m_strPrdFile, "T10.prd");
    EXPECT_EQ(loaded.m_strExpFile, "lines.exp");
    EXPECT_EQ(loaded.m_bDivideA1A2, 1);
    // The stored kIntensityCm2PerAtm comes back as the number 1.
    EXPECT_EQ(loaded.m_nObsIntensityUnits, 1);
    EXPECT_EQ(loaded.m_nStatus, 2);
    EXPECT_EQ(loaded.m_tPrd, 1700000400);
    EXPECT_EQ(loaded.m_tExtra, 1690000000);
    // Loading does not mark the dipole set valid or link the upper polyad; both stay at their
    // defaults.
    EXPECT_EQ(loaded.m_bDipoleSetValid, 0);
    EXPECT_EQ(loaded.m_pUpperPolyad, nullptr);
  }
}

// SetPolyadsStatus gives every polyad the same status and parameter time, whatever their earlier
// statuses (2, 3 and 4 here), and leaves m_tMte at 5.
TEST(PolyadStatus, SetsStatusAndParameterTimeOfEveryPolyad) {
  PolyadList polyads;
  for (int i = 0; i < 3; ++i) {
    polyads.push_back(std::make_unique<CPolyad>());
    polyads.back()->m_nStatus = i + 2;
    polyads.back()->m_tMte = 5;
  }
  SetPolyadsStatus(polyads, 1, 1234);
  for (const auto& p : polyads) {
    EXPECT_EQ(p->m_nStatus, 1);
    EXPECT_EQ(p->m_tPar, 1234);
    EXPECT_EQ(p->m_tMte, 5);
  }
}

// The polyad box width is 200 and the height unit h is 20; every vertical offset below is a
// multiple of h.
constexpr int kSize[2] = {200, 20};  // box width, height unit

// The pen width comes from g_nCurrentPenWidth (2). Status 7 lies outside 0 to 4 and is drawn in
// black.
TEST(ModelDrawing, PolyadsStackWithStatusColoursAndLeadLines) {
  g_nCurrentPenWidth = 2;
  const struct {
    int status;
    PainterColour colour;
  } colours[] = {{0, {255, 0, 0}},   {1, {255, 0, 255}}, {2, {0, 0, 255}},
                 {3, {0, 255, 255}}, {4, {0, 255, 0}},   {7, {0, 0, 0}}};
  for (const auto& c : colours) {
    RecordingPainter painter;
    CPolyad polyad;
    polyad.m_nStatus = c.status;
    ASSERT_EQ(polyad.Draw(painter, 3, 0, kSize), 1);
    ASSERT_FALSE(painter.shapes.empty());
    EXPECT_EQ(painter.PenOf(painter.shapes[0]).colour, c.colour) << c.status;
    EXPECT_EQ(painter.PenOf(painter.shapes[0]).width, 2);
    // The painter's current pen returns to 100, the view's pen, and the one pen Draw created is
    // deleted.
    EXPECT_EQ(painter.current, 100);  // the view's pen is selected again
    EXPECT_EQ(painter.deleted.size(), 1u);
  }

  // Three polyads: number 0 lowest (yOff -9h), number 2 highest (yOff -3h).
  RecordingPainter painter;
  PolyadList polyads;
  for (int i = 0; i < 3; ++i) {
    polyads.push_back(std::make_unique<CPolyad>());
    polyads.back()->m_nNumber = i;
    polyads.back()->m_strName = i == 0 ? "Ground" : "P";
    polyads.back()->m_nJMax = 20;
    polyads.back()->m_nOrder = 5;
    polyads.back()->Draw(painter, 3, 0, kSize);
  }
  // Each polyad draws three shapes (box, lead line, label), so 9 in all; with n = 3 the offset is
  // -3 * (n - number) * h, giving -180 for number 0 and -60 for number 2.
  ASSERT_EQ(painter.shapes.size(), 9u);
  const PainterRect ground = painter.shapes[0].rect;
  // Worked numbers: the top is 12 + 1 - 180 + 20 = -147, the bottom 20 - 180 - 1 - 12 = -173, the
  // left 2 (pen width) and the right 204.
  EXPECT_EQ(ground, (PainterRect{2, 12 + 1 - 180 + 20, 204, 20 - 180 - 1 - 12}));
  EXPECT_EQ(painter.shapes[6].rect.top, 12 + 1 - 60 + 20);
  // m_rect shifts x by 1000 and flips y about 1000: {1002, 1147, 1204, 1173} for the ground box.
  EXPECT_EQ(polyads[0]->m_rect, (PainterRect{1002, 1000 - ground.top, 1204, 1000 - ground.bottom}));
  // Each lead line leaves the box at mid-height.
  const PainterRect lead = painter.shapes[1].rect;
  // The lead line is horizontal at (-147 + -173) / 2 = -160.
  EXPECT_EQ(lead.top, (ground.top + ground.bottom) / 2);
  EXPECT_EQ(lead.bottom, lead.top);
  EXPECT_EQ(lead.left, 208);
  // With n = 3 the right end is 200 + 12 * (9 - 6 + 2) = 260.
  EXPECT_EQ(lead.right, 200 + 12 * (3 * 3 - 3 * 4 / 2 + 2));
  // The label is the number, three spaces, the name, then J and Order.
  EXPECT_EQ(painter.shapes[2].text, "0   Ground J=20 Order=5");
  // The text rectangle is 2 inside the box on each side and 3 beyond it vertically: {4, -150, 202,
  // -170}.
  EXPECT_EQ(painter.shapes[2].rect, (PainterRect{4, ground.top - 2 - 1, 202, ground.bottom + 2 + 1}));

  // When the painter refuses pens, Draw returns 0 and draws no shape at all.
  RecordingPainter refusing;
  refusing.refusePens = true;
  EXPECT_EQ(polyads[0]->Draw(refusing, 3, 0, kSize), 0);
  EXPECT_TRUE(refusing.shapes.empty());
}

TEST(ModelDrawing, TransitionsEndOnTheLeadLinesOfTheirPolyads) {
  g_nCurrentPenWidth = 2;
  const int n = 2, pw = 2, w = kSize[0];
  // The lead lines of the two polyads of the project.
  RecordingPainter polyadPainter;
  std::vector<PainterRect> leads;
  for (int number = 0; number < n; ++number) {
    CPolyad polyad;
    polyad.m_nNumber = number;
    polyad.Draw(polyadPainter, n, 0, kSize);
    // Each polyad's lead line is the second-to-last shape it drew, just before its label.
    leads.push_back(polyadPainter.shapes[polyadPainter.shapes.size() - 2].rect);
  }

  // Within polyad 0: an ellipse centred on the end of its lead line's height.
  RecordingPainter painter;
  CTransition within;
  within.m_nStatus = 4;
  ASSERT_EQ(within.Draw(painter, n, 0, 1, 0, kSize), 1);
  ASSERT_EQ(painter.shapes.size(), 1u);
  const auto& ellipse = painter.shapes[0];
  EXPECT_EQ(ellipse.kind, 'E');
  EXPECT_EQ(ellipse.rect.left, leads[0].right);
  EXPECT_EQ(ellipse.rect.right, leads[0].right + 30);
  EXPECT_EQ((ellipse.rect.top + ellipse.rect.bottom) / 2, leads[0].top);
  // The ellipse starts at the right end of the lead line and is 30 wide and 30 high.
  EXPECT_EQ(ellipse.rect.top - ellipse.rect.bottom, 30);
  EXPECT_EQ(painter.PenOf(ellipse).width, pw);
  EXPECT_EQ(painter.PenOf(ellipse).colour, (PainterColour{0, 255, 0}));
  // The transition's m_rect uses the same mapping as the polyad's: x + 1000 and 1000 - y.
  EXPECT_EQ(within.m_rect, (PainterRect{1000 + ellipse.rect.left, 1000 - ellipse.rect.top, 1000 + ellipse.rect.right,
                                        1000 - ellipse.rect.bottom}));
  EXPECT_EQ(painter.current, 100);

  // From polyad 0 up to polyad 1: a thick shaft from polyad 1's lead line
  // down to polyad 0's, with the arrow head at polyad 0.
  RecordingPainter arrow;
  CTransition between;
  between.m_nUpper = 1;
  between.m_nLower = 0;
  ASSERT_EQ(between.Draw(arrow, n, 0, 1, 0, kSize), 1);
  // The three shapes are a shaft followed by two head wings.
  ASSERT_EQ(arrow.shapes.size(), 3u);
  const PainterRect shaft = arrow.shapes[0].rect;
  const int x = shaft.left;
  EXPECT_EQ(shaft.right, x);
  EXPECT_EQ(shaft.top, leads[1].top - pw);
  EXPECT_EQ(shaft.bottom, leads[0].top + pw);
  // The shaft is drawn at twice the pen width, and the wings at the pen width itself.
  EXPECT_EQ(arrow.PenOf(arrow.shapes[0]).width, 2 * pw);
  for (int side : {1, 2}) {
    const PainterRect head = arrow.shapes[static_cast<size_t>(side)].rect;
    EXPECT_EQ(arrow.PenOf(arrow.shapes[static_cast<size_t>(side)]).width, pw);
    EXPECT_EQ((PainterPoint{head.left, head.top}), (PainterPoint{x, leads[0].top + pw}));
    EXPECT_GT(head.bottom, head.top);  // the wings rise: the head points down
  }
  for (const PainterRect& lead : leads) {
    EXPECT_GT(x, lead.left);
    EXPECT_LT(x, lead.right);
  }
  // Worked number: x = 200 + 6 * 2 * 2 = 224, which lies inside both lead lines.
  EXPECT_EQ(x, w + 6 * pw * 2);
  // The hit rectangle extends 2 * pw on each side of the shaft and spans its full height.
  EXPECT_EQ(between.m_rect, (PainterRect{1000 + x - 2 * pw, 1000 - (leads[1].top - pw), 1000 + x + 2 * pw,
                                         1000 - (leads[0].top + pw)}));
  EXPECT_EQ(arrow.current, 100);
  // Two pens were created, thick and thin, and both are deleted once the view's pen is back.
  EXPECT_EQ(arrow.deleted.size(), 2u);

  RecordingPainter refusing;
  refusing.refusePens = true;
  EXPECT_EQ(between.Draw(refusing, n, 0, 1, 0, kSize), 0);
  EXPECT_TRUE(refusing.shapes.empty());
}

}  // namespace
