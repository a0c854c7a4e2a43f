// A transition: one infrared band system between a lower and an upper
// polyad (the same polyad for a transition within one), with the files the
// calculation steps write for it (.par, .mte, .tir, .prd), an optional file
// of observed lines (.exp), its calculation status and time stamps, the
// dipole operator set of its parameter file, and the rectangle in which the
// model view last drew it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "operators/operator_set.h"
#include "project/painter.h"
#include "project/polyad.h"

class Archive;

// Units of observed intensities.
enum ObservedIntensityUnits : int {
  kIntensityCmPerMolecule = 0,  // "cm-1/(mol cm-2) (~1E-19)"
  kIntensityCm2PerAtm = 1,      // "cm-2/atm (~ 1)"
};

// The largest order of a transition's dipole moment expansion.
inline constexpr int kLargestDipoleOrder = 12;

class CTransition {
 public:
  CTransition() = default;
  CTransition(const CTransition&) = delete;
  CTransition& operator=(const CTransition&) = delete;

  static constexpr const char* kClassName = "CTransition";
  static constexpr std::uint16_t kSchema = 2;

  std::int32_t m_nUpper = 0;          // number of the upper polyad
  std::int32_t m_nLower = 0;          // number of the lower polyad; m_nUpper within one polyad
  CPolyad* m_pUpperPolyad = nullptr;  // looked up by the intensity fit, not stored
  CPolyad* m_pLowerPolyad = nullptr;
  std::int32_t m_nDipoleOrder = 0;  // order of the dipole moment expansion, 0..kLargestDipoleOrder
  std::int32_t m_bUseObserved = 0;  // use the file of observed lines
  std::int32_t m_bDivideA1A2 = 0;   // halve observed intensities of unresolved A1+A2 pairs
  std::int32_t m_nObsIntensityUnits = kIntensityCmPerMolecule;
  std::string m_strName;
  std::string m_strParFile;  // dipole-moment parameters, .par
  std::string m_strMteFile;  // matrix elements, .mte
  std::string m_strTirFile;  // transition moments, .tir
  std::string m_strPrdFile;  // predicted lines, .prd
  std::string m_strExpFile;  // observed lines, .exp; empty none
  std::int64_t m_tPar = 0;   // modification times recorded by the steps; 0 none
  std::int64_t m_tMte = 0;
  std::int64_t m_tTir = 0;
  std::int64_t m_tPrd = 0;
  std::int64_t m_tExtra = 0;  // the observed data's time
  std::int32_t m_bDipoleSetValid = 0;
  COperatorSet m_dipoleSet;  // the parameter file's set as the status check last read it
  std::int32_t m_nStatus = kStatusNothing;
  PainterRect m_rect;                            // where the view last drew the transition, device coordinates
  CMatrElmFile m_mteReader;                      // used by the intensity fit
  CEigenVectorFile m_tirReader;                  // the transition moments, used by the intensity fit
  std::int32_t m_bInFit = 0;                     // set by the intensity fit, not stored
  std::vector<std::int32_t> m_pFitMatrElmIndex;  // kept by the intensity fit, not stored
  // The status check found the parameter file missing while the status
  // recorded it as written: the values it held are lost until the file is
  // put back, and the Parameters step that makes it anew with zero values
  // says so. Not stored.
  std::string m_strLostParameterFile;

  // Whether the transition uses its file of observed lines: the flag as the
  // Transition Properties dialog shows it, ticked for any stored value but 0.
  bool UsesObservedFile() const { return m_bUseObserved != 0; }

  // Stores or loads the transition's record (the operator set is not part of
  // it). Archive errors (end of data) are raised to the caller.
  void Serialize(Archive& archive);

  // Draws the transition: an ellipse at the end of the polyad's lead line
  // within one polyad, an arrow down to the lower polyad's lead line
  // between two (with a thinner pen when the current one is too thick for
  // the room between the lines, so that it points down and can be clicked).
  // 1, or 0 when a pen cannot be made. Two transitions between the same
  // polyads are drawn at the same place.
  int Draw(Painter& painter, int polyadCount, int reserved, int index, int reserved2, const int size[2]);
};

// Whether the transition names `polyad` of `polyads` as its upper or lower
// polyad (NamedPolyad: by its place in the list).
bool TransitionJoins(const CTransition& transition, const CPolyad& polyad, const PolyadList& polyads);

using TransitionList = std::vector<std::unique_ptr<CTransition>>;

// How a list of the dialogs names a transition: "lower upper name", the
// polyads numbered from 0 as the diagram numbers them ("0 1 Ground_Dyad"),
// the name as messages show it (ShownName).
std::string TransitionListEntry(const CTransition& transition);
