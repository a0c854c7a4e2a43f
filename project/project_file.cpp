/*
 * Reads and writes a project's document archive and moves it in and out of a file. When storing,
 * CPELKDoc::Serialize writes a marker, a version string, the body, and then a trailer of notes and
 * settings. When loading, it tells the oldest form (no marker, view size first) from the versioned
 * forms, and picks the trailer by the version prefix. The body runs through font, pattern,
 * options, fit settings, the polyad and transition lists and their operator sets in one fixed
 * order, shared by storing and loading through Archive::Transfer, so both sides must change
 * together. StoreProjectArchive, WriteProjectFile and ReadProjectFile carry the bytes between the
 * archive and a compound file's stream or a plain file.
 */
#include "project/project_file.h"

#include <cstring>
#include <map>

#include "operators/binary_operator_set.h"
#include "platform/archive.h"
#include "platform/paths.h"
#include "project/pelk_doc.h"

// {D8233C50-9A53-4CC7-9D4B-30678312C65C}, as stored.
const CompoundClassId kProjectClassId = {0x50, 0x3C, 0x23, 0xD8, 0x53, 0x9A, 0xC7, 0x4C,
                                         0x9D, 0x4B, 0x30, 0x67, 0x83, 0x12, 0xC6, 0x5C};

namespace {

// Schema number written into every object tag by StoreObjectList.
constexpr std::uint16_t kObjectSchema = 2;
// Every class a project archive may hold.
const std::map<std::string, std::uint16_t> kProjectClasses = {{CPolyad::kClassName, CPolyad::kSchema},
                                                              {CTransition::kClassName, CTransition::kSchema}};
// Smallest size an operator set record may declare; a smaller size stops the load like an overlong
// one.
constexpr std::int32_t kOperatorSetHeaderBytes = 36;

// Load failures in this file are reported by throwing, not by a return value.
[[noreturn]] void Corrupt(const std::string& what) { throw ArchiveException(ArchiveException::Cause::Generic, what); }

// Field by field in a fixed order: five int32, eight bytes, then the face name as raw bytes of its
// full fixed size with no length prefix, so the stored width follows faceName.size().
void TransferFont(Archive& archive, LogFontA& font) {
  for (std::int32_t* v : {&font.height, &font.width, &font.escapement, &font.orientation, &font.weight})
    archive.Transfer(*v);
  for (std::uint8_t* b : {&font.italic, &font.underline, &font.strikeOut, &font.charSet, &font.outPrecision,
                          &font.clipPrecision, &font.quality, &font.pitchAndFamily})
    archive.Transfer(*b);
  if (archive.IsStoring())
    archive.Write(font.faceName.data(), font.faceName.size());
  else
    archive.Read(font.faceName.data(), font.faceName.size());
}

// Stored paths may use '\' as separator.
void PosixPaths(std::initializer_list<std::string*> paths) {
  // Each pointed-to path is replaced in place by its '/'-separated form.
  for (std::string* path : paths) *path = ToPosixSeparators(std::move(*path));
}

template <class T>
void StoreObjectList(Archive& archive, std::vector<std::unique_ptr<T>>& list) {
  // The layout is a count, then a class tag and the object's own data for each element;
  // LoadObjectList reads this same shape.
  archive.WriteCount(list.size());
  for (auto& object : list) {
    archive.WriteObjectTag(T::kClassName, kObjectSchema);
    object->Serialize(archive);
  }
}

// Reads a list that must hold objects of class T only.
template <class T>
void LoadObjectList(Archive& archive, std::vector<std::unique_ptr<T>>& list) {
  const std::uint64_t count = archive.ReadCount();
  const auto remaining = archive.Remaining();
  // Keeps a huge count from driving the loop past the data: with 10 bytes left, at most 5 objects
  // are accepted. When the remaining size is unknown, the check is skipped.
  if (remaining && count > *remaining / 2)  // every object takes a tag of 2 bytes at least
    throw ArchiveException(ArchiveException::Cause::EndOfFile, "object list longer than the archive");
  for (std::uint64_t i = 0; i < count; ++i) {
    const Archive::ObjectTag tag = archive.ReadObjectTag(kProjectClasses);
    // A null tag or a tag of another class is refused, so the polyad list takes only CPolyad and
    // the transition list only CTransition.
    if (tag.isNull || tag.className != T::kClassName)
      throw ArchiveException(ArchiveException::Cause::BadClass, std::string("no ") + T::kClassName + " in its list");
    auto object = std::make_unique<T>();
    object->Serialize(archive);
    // Objects are appended; the list is not cleared here.
    list.push_back(std::move(object));
  }
}

// An operator set behind its flag. The record begins with its own size, so
// it is taken whole: a set that cannot be read clears its flag and leaves
// the archive at the next item.
void TransferOperatorSet(Archive& archive, std::int32_t& valid, COperatorSet& set) {
  archive.Transfer(valid);
  // A zero flag means no record follows; on load the set is then left as it was.
  if (valid == 0) return;
  if (archive.IsStoring()) {
    WriteOperatorsArchive(archive, set);
    return;
  }
  std::int32_t total = 0;
  archive >> total;
  const auto remaining = archive.Remaining();
  // The declared size counts its own four bytes, so total - 4 must fit in what is left: a total of
  // 100 needs 96 bytes remaining.
  if (total < kOperatorSetHeaderBytes || (remaining && static_cast<std::uint64_t>(total) - 4 > *remaining))
    throw ArchiveException(ArchiveException::Cause::EndOfFile, "operator set longer than the archive");
  std::vector<std::uint8_t> record(static_cast<size_t>(total));
  // The size already read is put back at the head of the record, so the reader sees the record
  // exactly as stored.
  std::memcpy(record.data(), &total, sizeof total);
  archive.Read(record.data() + sizeof total, record.size() - sizeof total);
  Archive recordArchive = Archive::ForLoading(record);
  COperatorSet loaded;
  // The record is parsed from its own archive, so a record that fails to parse leaves the outer
  // archive after the record's last byte, at the next item.
  valid = ReadOperatorsArchive(recordArchive, loaded);
  // The previous set is freed in either case; on failure valid becomes 0 and the set is not
  // replaced.
  FreeOperatorSet(set);
  if (valid) set = std::move(loaded);
}

// Six option fields in a fixed order, shared by store and load.
void TransferOptions(Archive& archive, CPELKDoc& d) {
  archive.Transfer(d.m_dTemperature);
  archive.Transfer(d.m_dPartitionFunction);
  archive.Transfer(d.m_dMinIntensity);
  archive.Transfer(d.m_nIntensityUnits);
  archive.Transfer(d.m_nFormat);
  archive.Transfer(d.m_nPrincipalComponents);
}

// The pattern flag, and the group table, pattern and nuclear weights it
// announces.
void TransferPattern(Archive& archive, CPELKDoc& d) {
  if (archive.IsStoring()) {
    // A pattern is stored only when it is defined and a group table is loaded; otherwise a single
    // 0 is written, and the load reads it as an undefined pattern.
    const std::int32_t defined = d.m_pattern.m_bDefined == 1 && d.m_groupTable.Loaded > 0 ? 1 : 0;
    archive << defined;
    if (!defined) return;
    SerializeGroupTableStore(archive, d.m_groupTable);
    d.m_pattern.Store(archive);
    for (int g = 0; g < d.m_groupTable.NumberRepr; ++g)
      archive << (static_cast<size_t>(g) < d.m_nNuclearWeights.size() ? d.m_nNuclearWeights[g] : std::int32_t{0});
    return;
  }
  std::int32_t defined = 0;
  archive >> defined;
  // Any flag other than 1 leaves the pattern undefined and reads nothing more of it.
  if (defined != 1) {
    d.m_pattern.m_bDefined = 0;
    return;
  }
  SerializeGroupTableLoad(archive, d.m_groupTable);
  // An unknown point group stops the load before the pattern is read.
  if (!InstallGroupRoutines(d.m_groupTable)) Corrupt("unknown point group");
  d.m_pattern.Load(archive);
  // Irreps are numbered from 1 to NumberRepr; a pattern naming any other value stops the load.
  for (std::int32_t irrep : d.m_pattern.m_pIrreps)
    if (irrep < 1 || irrep > d.m_groupTable.NumberRepr) Corrupt("vibrational mode of an unknown irrep");
  // Sized to NumberRepr before reading, to match the count the store writes.
  d.m_nNuclearWeights.assign(static_cast<size_t>(d.m_groupTable.NumberRepr), 0);
  for (std::int32_t& weight : d.m_nNuclearWeights) archive >> weight;
}

// The lists and the operator sets that follow them (items 9 to 12).
void TransferModel(Archive& archive, CPELKDoc& d) {
  if (archive.IsStoring()) {
    std::string relative;
    // When MakeRelativePath succeeds, the store rewrites the document's own observed-file paths to
    // relative form, so saving changes the document.
    for (auto& polyad : d.m_polyads)
      if (!polyad->m_strObsLevelsFile.empty() &&
          MakeRelativePath(d.m_strProjectPath, polyad->m_strObsLevelsFile, relative))
        polyad->m_strObsLevelsFile = relative;
    StoreObjectList(archive, d.m_polyads);
    for (auto& transition : d.m_transitions)
      if (!transition->m_strExpFile.empty() && MakeRelativePath(d.m_strProjectPath, transition->m_strExpFile, relative))
        transition->m_strExpFile = relative;
    StoreObjectList(archive, d.m_transitions);
  } else {
    LoadObjectList(archive, d.m_polyads);
    LoadObjectList(archive, d.m_transitions);
    // Separators are converted only after both lists have been read whole.
    for (auto& p : d.m_polyads)
      PosixPaths({&p->m_strFunFile, &p->m_strParFile, &p->m_strMteFile, &p->m_strEgnFile, &p->m_strElvFile,
                  &p->m_strObsLevelsFile});
    for (auto& t : d.m_transitions)
      PosixPaths({&t->m_strParFile, &t->m_strMteFile, &t->m_strTirFile, &t->m_strPrdFile, &t->m_strExpFile});
  }
  // The Hamiltonian set comes first, then one dipole set per transition in list order, so the
  // loaded transition list fixes how many sets are read.
  TransferOperatorSet(archive, d.m_bHamiltonianSetValid, d.m_hamiltonianSet);
  for (auto& transition : d.m_transitions)
    TransferOperatorSet(archive, transition->m_bDipoleSetValid, transition->m_dipoleSet);
}

// A report path: stored relative to the project file (empty without one),
// kept whole in memory.
void TransferReportPath(Archive& archive, const CPELKDoc& d, std::string& path) {
  if (archive.IsStoring()) {
    std::string relative;
    MakeRelativePath(d.m_strProjectPath, path, relative);
    archive.WriteString(relative);
  } else {
    // On load only the separators change; the path is not resolved against the project here.
    path = ToPosixSeparators(archive.ReadString());
  }
}

// The fit settings of a new document.
void ResetFitSettings(CPELKDoc& d) {
  // The oldest form stores no fit settings, so loading it sets these values here.
  d.m_nPosTask = -1;
  d.m_nPosPolyads = -1;
  d.m_nPosDataType = 0;
  d.m_nPosJMax = 10;
  d.m_dPosObsCalcFilter = 0.0;
  d.m_strPosSelectionKey.clear();
  d.m_dPosSeparationTolerance = 0.0;
  d.m_dPosConvergence = 1.0;
  d.m_nPosMaxIterations = 3;
  d.m_bPosDetails = 0;
  d.m_bPosAssignmentJumps = 0;
  d.m_nIntTask = 0;
  d.m_nIntTransition = 0;
  d.m_nIntJMax = 10;
  d.m_dIntObsCalcFilter = 0.0;
  d.m_strIntSelectionKey.clear();
  d.m_dIntConvergence = 0.0001;
  d.m_nIntMaxIterations = 3;
  d.m_bIntDetails = 0;
  d.m_bIntFitAllLower = 0;
}

}  // namespace

void CPELKDoc::Serialize(Archive& archive) {
  if (archive.IsStoring()) {
    // Two -1 values mark a versioned archive; in the oldest form the view size sits in this place.
    archive << std::int32_t{-1} << std::int32_t{-1};
    archive.WriteString(kProjectVersion);
    SerializeProjectBody(archive);
    for (const std::string* s : {&m_strNote1, &m_strNote2, &m_strComments}) archive.WriteString(*s);
    for (std::int32_t v :
         {m_nOmpKernels, m_nJMinFunction, m_nMaxRotDegree, m_nOperatorFieldLength, m_nDiagProgram, m_bUseBeta})
      archive << v;
    // The first three stored doubles are skipped in the current form, on store and load alike,
    // while the 2003 form reads all of them.
    for (size_t i = 3; i < m_dStored.size(); ++i) archive << m_dStored[i];
    return;
  }

  std::int32_t first[2] = {0, 0};
  archive >> first[0] >> first[1];
  // Without the marker, the two values read are the view size, and the rest follows the old body.
  if (first[0] != -1 || first[1] != -1) {
    m_viewSize[0] = first[0];
    m_viewSize[1] = first[1];
    ResetFitSettings(*this);
    SerializeProjectBodyOld(archive);
    return;
  }
  const std::string version = archive.ReadString();
  SerializeProjectBody(archive);
  // Only the first kProjectVersionLength characters decide the form; a shorter string matches
  // neither version.
  auto is = [&](const char* known) {
    return version.size() >= kProjectVersionLength && version.compare(0, kProjectVersionLength, known) == 0;
  };
  if (is(kProjectVersion2003)) {
    for (std::string* s : {&m_strNote1, &m_strNote2, &m_strComments}) *s = archive.ReadString();
    for (double& v : m_dStored) archive >> v;
  } else if (is(kProjectVersion)) {
    for (std::string* s : {&m_strNote1, &m_strNote2, &m_strComments}) *s = archive.ReadString();
    for (std::int32_t* v :
         {&m_nOmpKernels, &m_nJMinFunction, &m_nMaxRotDegree, &m_nOperatorFieldLength, &m_nDiagProgram, &m_bUseBeta})
      archive >> *v;
    for (size_t i = 3; i < m_dStored.size(); ++i) archive >> m_dStored[i];
  } else {
    // An unknown version keeps the body already read, clears the notes and reads no trailer.
    m_strNote1.clear();
    m_strNote2.clear();
    m_strComments.clear();
  }
}

void CPELKDoc::SerializeProjectBody(Archive& archive) {
  archive.Transfer(m_viewSize[0]);
  archive.Transfer(m_viewSize[1]);
  // Before storing, the font in use is copied into m_logFont, so the stored font is the current
  // one.
  if (archive.IsStoring() && m_font) m_logFont = *m_font;
  TransferFont(archive, m_logFont);
  if (archive.IsLoading()) {
    m_font = Ui().CreateViewFont(m_logFont);
    // A font that cannot be created falls back to the system font.
    if (!m_font) m_font = Ui().SystemFont();
  }
  TransferPattern(archive, *this);
  TransferOptions(archive, *this);
  TransferOptions(archive, *this);  // stored twice; the second copy is the one kept

  TransferReportPath(archive, *this, m_strPosReportFile);
  archive.Transfer(m_nPosTask);
  archive.Transfer(m_nPosPolyads);
  archive.Transfer(m_nPosDataType);
  archive.Transfer(m_nPosJMax);
  archive.Transfer(m_dPosObsCalcFilter);
  archive.Transfer(m_strPosSelectionKey);
  archive.Transfer(m_dPosSeparationTolerance);
  archive.Transfer(m_dPosConvergence);
  archive.Transfer(m_nPosMaxIterations);
  archive.Transfer(m_bPosDetails);
  archive.Transfer(m_bPosAssignmentJumps);

  TransferReportPath(archive, *this, m_strIntReportFile);
  archive.Transfer(m_nIntTask);
  archive.Transfer(m_nIntTransition);
  archive.Transfer(m_nIntJMax);
  archive.Transfer(m_dIntObsCalcFilter);
  archive.Transfer(m_strIntSelectionKey);
  archive.Transfer(m_dIntConvergence);
  archive.Transfer(m_nIntMaxIterations);
  archive.Transfer(m_bIntDetails);
  archive.Transfer(m_bIntFitAllLower);

  TransferModel(archive, *this);
}

void CPELKDoc::SerializeProjectBodyOld(Archive& archive) {
  // The old form has no writer; storing it throws.
  if (archive.IsStoring()) Corrupt("the old project form is never written");
  // The old body has no view size (Serialize has read it), no fit settings and a single options
  // copy.
  TransferFont(archive, m_logFont);
  m_font = Ui().CreateViewFont(m_logFont);
  if (!m_font) m_font = Ui().SystemFont();
  TransferPattern(archive, *this);
  TransferOptions(archive, *this);
  TransferModel(archive, *this);
}

std::vector<std::uint8_t> StoreProjectArchive(CPELKDoc& document) {
  std::vector<std::uint8_t> bytes;
  Archive archive = Archive::ForStoring(bytes);
  document.Serialize(archive);
  return bytes;
}

bool WriteProjectFile(const std::string& path, const std::vector<std::uint8_t>& archive, std::string* error) {
  return WriteCompoundFile(path, kProjectClassId, {{kProjectStreamName, archive}}, error);
}

ProjectFileRead ReadProjectFile(const std::string& path, std::vector<std::uint8_t>& archive, std::string* error) {
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(path, file)) {
    if (error) *error = "cannot read the file";
    return ProjectFileRead::kUnreadable;
  }
  // A plain file is taken whole as the archive, with no check of its content here.
  if (!IsCompoundFile(file)) {
    archive = std::move(file);
    return ProjectFileRead::kRead;
  }
  bool endsEarly = false;
  if (ReadCompoundStream(file, kProjectStreamName, archive, error, &endsEarly)) return ProjectFileRead::kRead;
  // A failed stream read counts as cut short when the container ends before its declared data, and
  // as corrupted otherwise.
  return endsEarly ? ProjectFileRead::kCutShort : ProjectFileRead::kCorrupted;
}
