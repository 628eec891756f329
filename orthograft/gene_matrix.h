// The gene matrix writer (-M, -U): the links of one species towards another,
// one line per link, with score and E-value.
#pragma once

#include <string>

namespace orthograft {

// Writes the links of species a's genes towards species b as a gene matrix,
// sorting each list written in place unless -U was given. False when the file
// could not be created or written completely; the message has been printed.
bool WriteGeneMatrix(int a, int b);

// Appends an E-value as the gene matrix writes it: 0 as "0.0", from 0.001 on
// with three decimals, below that in exponent form with three decimals.
void AppendEvalue(std::string& text, double evalue);

}  // namespace orthograft
