// The paralog and ortholog table writers.
#pragma once

namespace orthograft {

// Writes the source species' paralog table and restores or adds the links of
// the pairs written. False when the table could not be opened (exit code 10)
// or written completely (code 10 too); the message has been printed.
bool WriteParalogs();

// Appends the accepted source-target pairs to the target's ortholog table, or
// writes them to the -W file. False when that file could not be opened or
// written completely (exit code 11); the message has been printed.
bool WriteOrthologs();

}  // namespace orthograft
