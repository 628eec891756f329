// The gene matrix writer.
#pragma once

// Writes the links of species a's genes towards species b as a gene matrix,
// sorting each list written in place unless -U was given. False when the file
// could not be created or written completely; the message has been printed.
bool WriteMatrix(int a, int b);
