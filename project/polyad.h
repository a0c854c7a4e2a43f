// A polyad: one group of vibrational states whose rovibrational Hamiltonian
// the project models, with the files the calculation steps write for it
// (.par, .fun, .mte, .egn, .elv), its calculation status and time stamps,
// and the rectangle in which the model view last drew it. The document owns
// its polyads in a list whose positions are their numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "levels/level.h"
#include "project/painter.h"

class Archive;

// Calculation status of polyads and transitions.
enum CalculationStatus : int {
  kStatusNothing = 0,
  kStatusParameters = 1,      // parameter file written
  kStatusMatrixElements = 2,  // matrix elements written
  kStatusEigenvectors = 3,    // eigenvectors (transition moments) written
  kStatusFinal = 4,           // energy levels (predictions) written
};

// The largest order of a polyad's Hamiltonian expansion.
inline constexpr int kLargestPolyadOrder = 63;

class CPolyad {
 public:
  CPolyad() = default;
  CPolyad(const CPolyad&) = delete;
  CPolyad& operator=(const CPolyad&) = delete;

  static constexpr const char* kClassName = "CPolyad";
  static constexpr std::uint16_t kSchema = 2;

  std::int32_t m_nNumber = 0;       // P: position in the document's list, 0 the ground polyad
  std::int32_t m_nJMax = 0;         // highest J of the blocks
  std::int32_t m_nOrder = 0;        // order of the Hamiltonian expansion, 0..kLargestPolyadOrder
  std::int32_t m_bAddToUpper = 0;   // parameters go into the highest polyad's parameter file
  std::int32_t m_bUseObserved = 0;  // use the observed energy levels file
  std::string m_strName;
  std::string m_strFunFile;  // basis functions, .fun
  std::string m_strParFile;  // parameters, .par
  std::string m_strMteFile;  // matrix elements, .mte
  std::string m_strEgnFile;  // eigenvectors, .egn
  std::string m_strElvFile;  // calculated energy levels, .elv
  std::int64_t m_tPar = 0;   // modification times recorded by the steps; 0 none
  std::int64_t m_tMte = 0;
  std::int64_t m_tEgn = 0;
  std::int64_t m_tElv = 0;
  std::string m_strObsLevelsFile;                // observed energy levels; empty none
  CMatrElmFile m_mteReader;                      // the .mte, opened by the fits
  CEigenVectorFile m_egnReader;                  // the .egn, opened by the level lookups and the intensity fit
  CEigenVectorFile m_egnFitReader;               // the working eigenvector file of the position fit
  std::int32_t m_bInFit = 0;                     // set by the fits, not stored
  std::vector<std::int32_t> m_pFitMatrElmIndex;  // kept by the fits, not stored
  std::int32_t m_nStatus = kStatusNothing;
  PainterRect m_rect;  // where the view last drew the polyad, device coordinates

  // Whether the polyad uses its file of observed energy levels: the flag as
  // the Polyad Properties dialog shows it, ticked for any stored value but 0.
  bool UsesObservedFile() const { return m_bUseObserved != 0; }

  // Stores or loads the polyad's record. Archive errors (end of data) are
  // raised to the caller.
  void Serialize(Archive& archive);

  // Draws the box, its lead line and its label; 1 when the label was drawn,
  // 0 when it was not or the pen cannot be made. `size` holds the box width
  // and the height unit.
  int Draw(Painter& painter, int polyadCount, int reserved, const int size[2]);

  // 1 when the polyad's eigenvector file (checked against the project
  // directory, question 62031) holds block (m_nNumber, J, G), with its
  // number of functions in `functions`; 0 otherwise (functions -1, or
  // unchanged when the project path is empty or the check refuses). With
  // `unreadable`, it is set when the file could not be read at all (after
  // the reader's message), and cleared otherwise. With `missing`, a block
  // the file lacks is not told but set there (cleared otherwise), for the
  // caller to say.
  int FindEigenVectorBlock(const std::string& projectPath, int J, int G, int& functions, bool* unreadable = nullptr,
                           bool* missing = nullptr);
};

using PolyadList = std::vector<std::unique_ptr<CPolyad>>;

// How a list of the dialogs names a polyad: "number name" ("1 Dyad"), the
// name as messages show it (ShownName).
std::string PolyadListEntry(const CPolyad& polyad);

// The polyad that a transition or a level label names by `number`: the one
// at that place of the list, since a polyad's number is its place (one
// whose number is not its place is damaged, model_damage.h). Null when the
// list has no such place.
CPolyad* NamedPolyad(const PolyadList& polyads, int number);

// Sets the status and the parameter time of every polyad of the list.
void SetPolyadsStatus(PolyadList& polyads, int status, std::int64_t parameterTime);

// The polyads whose J max lies outside 0 to kLargestJMax (j_max_limit.h),
// each on a line of its own, and what to do; empty when there is none.
// The calculation and the table builds of the project stop on it before
// any work.
std::string PolyadsJMaxOutsideLimitText(const PolyadList& polyads);

// The highest J that the lists of a polyad's J values and the loops over
// its blocks run to: its J max, but no more than the largest J max the
// calculation carries (kLargestJMax), whatever J max the project file gives.
int ListedJMax(const CPolyad& polyad);

// Appends one level per calculated level of the polyad's eigenvector file,
// for J from jStart to the polyad's J max and every irrep of the current
// group: its label, energy, dominant basis labels, principal components (at
// most maxComponents, largest first) and the partner of the other
// one-dimensional symmetry. The blocks are worked on by up to `threads`
// threads, as many as their size warrants; the list does not depend on the
// number. 1, or 0 after a message; levels
// appended before a failure stay.
int LoadPolyadEigenValues(CPolyad& polyad, const std::string& projectPath, int jStart, LevelList& levels,
                          int maxComponents, int threads = 1);
