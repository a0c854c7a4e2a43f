/*
 * Maps the document's polyads by number, and its transitions by their (upper, lower) polyad pair,
 * to their names.
 */
#include "project/census_names.h"

#include "project/pelk_doc.h"

std::map<int, std::string> PolyadNamesOf(const CPELKDoc& document) {
  std::map<int, std::string> names;
  // emplace keeps the first name when two polyads share a number.
  for (const auto& polyad : document.m_polyads) names.emplace(polyad->m_nNumber, polyad->m_strName);
  return names;
}

std::map<std::pair<int, int>, std::string> TransitionPairsOf(const CPELKDoc& document) {
  std::map<std::pair<int, int>, std::string> pairs;
  for (const auto& transition : document.m_transitions)
    pairs.emplace(std::pair{transition->m_nUpper, transition->m_nLower}, transition->m_strName);
  return pairs;
}
