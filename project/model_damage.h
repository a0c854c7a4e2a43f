// Polyads and transitions whose numbers no model of the program has, as a
// damaged project file can hold them: a polyad whose number is not its
// place in the list (0 the ground polyad), a transition whose lower or
// upper polyad the project does not have, and an order of the Hamiltonian
// (0 to kLargestPolyadOrder) or dipole moment (0 to kLargestDipoleOrder)
// expansion that no dialog gives. Nothing computes with such an item: the
// reading of the project names each with its repair, the status check reads
// no file, and the commands stop on the project, without saving it
// (CPELKDoc::UncomputableItemsText), until it is repaired at the desktop
// (which may save it as it is).
#pragma once

#include <cstddef>
#include <string>

#include "project/polyad.h"
#include "project/transition.h"

// Whether the polyad at `place` of the list has that number.
bool PolyadNumberFits(const CPolyad& polyad, std::size_t place);
// Whether the project of `polyads` polyads has both of the transition's.
bool TransitionPolyadsExist(const CTransition& transition, std::size_t polyads);
// Whether the polyad's order of the Hamiltonian expansion, and the
// transition's of the dipole moment, lie within their ranges.
bool PolyadOrderFits(const CPolyad& polyad);
bool DipoleOrderFits(const CTransition& transition);

// Whether some polyad or transition of the lists is damaged.
bool ModelDamaged(const PolyadList& polyads, const TransitionList& transitions);

// One paragraph for each damaged polyad and transition, naming it (its name
// escaped, EscapedText, at most kShownNameBytes of it), its damage and its
// repair (an item misnumbered is added again, which gives it an order as
// well); empty when there is none.
std::string DamagedItemsText(const PolyadList& polyads, const TransitionList& transitions);
