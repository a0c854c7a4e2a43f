// When the commands of the project view are enabled, from the state of the
// document alone.
#pragma once

class CPELKDoc;

// Enabled state of a view command; true for a command without a rule.
bool ViewCommandEnabled(int commandId, const CPELKDoc& document);

// The rules by name.
bool PatternUndefined(const CPELKDoc& document);
bool PatternDefined(const CPELKDoc& document);
bool HasPolyads(const CPELKDoc& document);
bool HasTwoPolyads(const CPELKDoc& document);
bool HasTransitions(const CPELKDoc& document);
bool EigenVectorsReady(const CPELKDoc& document);       // a polyad, every polyad at status 2 or more
bool PartitionFunctionReady(const CPELKDoc& document);  // a polyad, every polyad at status 3 or more
bool PredictionsReady(const CPELKDoc& document);        // two polyads and a transition, all at status 3 or more
