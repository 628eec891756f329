// gen_collection: writes a synthetic, deterministic multi-species collection
// for the benchmarks of orthograft and protsieve.
//
//   gen_collection [--seed N] [--out DIR] PROFILE
//   gen_collection --list | --model-version
//
// DIR (default bench/data/PROFILE) receives config.ini, info/, orthologs/,
// paralogs/, scores/ and pristine/ (a copy of the target's ortholog table,
// which orthograft appends to) for orthograft; species.txt and protein/ for
// protsieve; empty output folders; and, last, bench.env, which names the
// source and target species and the input files of each program.
//
// The collection is built from one model: gene families shared by all
// species (most small, a few of hundreds of genes), one to six proteins per
// gene, and per species the members of each family, the i-th member of a
// family in one species being the one-to-one ortholog of the i-th member in
// another. Every file is derived from that model, so tables, score matrices
// and FASTA files agree with one another the way real data do.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Profiles

// Raised whenever the bytes written for a profile and seed change, so that
// bench/run.sh regenerates collections written by an older generator.
constexpr int kModelVersion = 1;

struct Profile {
  const char* name;
  const char* summary;
  int n_species;
  int genes;                // protein-coding genes per species
  double orth_per_gene;     // ortholog rows per target gene and other species
  double para_per_gene;     // paralog rows per target gene
  double st_per_gene;       // score matrix lines per gene: source-target
  double ts_per_gene;       //   target-source
  double ss_per_gene;       //   source-source
  double tt_per_gene;       //   target-target
  bool tables;              // write the inputs of orthograft
  bool fasta;               // write protein FASTA files and the species list
  int fasta_proteins;       // proteins per FASTA file; 0: every protein of the model
  double median_length;     // median protein length in residues
};

// Rates of the large profile: 1.5 million ortholog rows over 18 other species,
// 200,000 paralog rows, 2 million and 1.5 million matrix lines, for 25,000
// genes per species.
constexpr double kOrth = 1.5e6 / (18 * 25000.0);
constexpr double kPara = 2e5 / 25000.0;
constexpr double kCross = 2e6 / 25000.0;
constexpr double kSelf = 1.5e6 / 25000.0;

const Profile kProfiles[] = {
    {"small", "4 species x 2,000 genes, every input of both programs", 4, 2000, kOrth, kPara, kCross,
     kCross, kSelf, kSelf, true, true, 0, 380},
    {"large", "20 species x 25,000 genes: 1.5M ortholog rows, 200k paralog rows, 2M/2M/1.5M/1.5M matrix lines",
     20, 25000, kOrth, kPara, kCross, kCross, kSelf, kSelf, true, false, 0, 380},
    {"large-half", "the large profile at half size (12,500 genes per species)", 20, 12500, kOrth, kPara,
     kCross, kCross, kSelf, kSelf, true, false, 0, 380},
    {"large-double", "the large profile at double size (50,000 genes per species)", 20, 50000, kOrth,
     kPara, kCross, kCross, kSelf, kSelf, true, false, 0, 380},
    {"broad", "200 species x 20,000 genes: large gene info files, small tables and matrices", 200, 20000,
     0.025, 1.0, 2.5, 2.5, 2.5, 2.5, true, false, 0, 380},
    {"fasta-large", "20 species x 50,000 proteins, about 500 MB of FASTA, about 5% repeated sequences", 20,
     35500, 0, 0, 0, 0, 0, 0, false, true, 50000, 335},
};

// ---------------------------------------------------------------------------
// Random numbers. Own generators and distributions, so that a seed gives the
// same bytes with every standard library.

struct Rng {
  uint64_t state;
};

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t Next(Rng& rng) {
  rng.state += 0x9E3779B97F4A7C15ull;
  uint64_t z = rng.state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Every file and every model part draws from its own stream, so that one
// file's content does not depend on the order in which files are written.
Rng StreamFor(uint64_t seed, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
  return Rng{Mix(seed ^ Mix(a * 0x100000001B3ull ^ Mix(b * 0x1F3D5B79ull ^ Mix(c + 17))))};
}

double Uniform(Rng& rng) { return double(Next(rng) >> 11) * 0x1.0p-53; }

uint64_t Below(Rng& rng, uint64_t n) { return n == 0 ? 0 : Next(rng) % n; }

double Normal(Rng& rng) {
  double u1 = Uniform(rng), u2 = Uniform(rng);
  return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(6.283185307179586 * u2);
}

double Exponential(Rng& rng, double mean) { return -mean * std::log(1.0 - Uniform(rng)); }

// A value in [0, 1) fixed by its arguments alone.
double HashUniform(uint64_t a, uint64_t b, uint64_t c) {
  return double(Mix(a ^ Mix(b ^ Mix(c))) >> 11) * 0x1.0p-53;
}

// ---------------------------------------------------------------------------
// Buffered output

struct Out {
  std::FILE* file = nullptr;
  std::string path;
  std::string buffer;
  uint64_t bytes = 0;
  uint64_t lines = 0;
};

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "gen_collection: %s\n", message.c_str());
  std::exit(1);
}

void Open(Out& out, const std::string& path) {
  out.path = path;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) Die("cannot create " + path);
  out.buffer.reserve(1 << 20);
  out.bytes = out.lines = 0;
}

void Drain(Out& out) {
  if (!out.buffer.empty() && std::fwrite(out.buffer.data(), 1, out.buffer.size(), out.file) != out.buffer.size())
    Die("cannot write " + out.path);
  out.bytes += out.buffer.size();
  out.buffer.clear();
}

void Put(Out& out, std::string_view text) { out.buffer.append(text); }

void Put(Out& out, char c) { out.buffer.push_back(c); }

void PutInt(Out& out, long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.buffer.append(digits, result.ptr);
}

// Decimal number padded with zeros to `width` digits.
void PutPadded(Out& out, uint64_t value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < width; ++i) out.buffer.push_back('0');
  while (n) out.buffer.push_back(digits[--n]);
}

void EndRow(Out& out) {
  out.buffer.push_back('\n');
  ++out.lines;
  if (out.buffer.size() >= (1 << 20) - 70000) Drain(out);
}

void Close(Out& out) {
  Drain(out);
  if (std::fclose(out.file) != 0) Die("cannot write " + out.path);
  out.file = nullptr;
}

// ---------------------------------------------------------------------------
// Collection model

struct GeneModel {
  int family = -1;       // -1: a non-coding gene (gene info only)
  int rank = 0;          // position among the species' members of its family
  int n_prot = 0;        // proteins (isoforms); 0 for a non-coding gene
  int length = 0;        // length of the canonical protein
  uint32_t number = 0;   // number in the identifier; identifier order = number order
  bool by_gene = false;  // similarity searches name this gene by its gene identifier
};

struct SpeciesModel {
  std::string name;
  bool ensembl_style = true;  // ENS...G/P/T identifiers; otherwise a gene-predictor style
  std::string code;           // species code of Ensembl-style identifiers
  int index = 0;
  int n_coding = 0;
  std::vector<GeneModel> genes;   // coding genes in file order, then non-coding genes
  std::vector<int> family_start;  // members of family f: members[family_start[f] .. family_start[f+1])
  std::vector<int> members;
  std::vector<int> by_id;         // gene indexes in ascending identifier order
};

struct Collection {
  const Profile* profile = nullptr;
  uint64_t seed = 1;
  std::vector<int> family_base;  // size of each family before per-species gains and losses
  std::vector<double> family_conservation;
  std::vector<SpeciesModel> species;
  int source = 0;
  int target = 0;
};

const char* const kGenera[] = {"Homo", "Mus", "Rattus", "Bos", "Sus", "Canis", "Felis", "Equus",
                               "Gallus", "Danio", "Xenopus", "Ovis", "Capra", "Macaca", "Pan",
                               "Gorilla", "Oryctolagus", "Anolis", "Taeniopygia", "Oryzias",
                               "Takifugu", "Latimeria", "Ornithorhynchus", "Monodelphis", "Loxodonta"};
const char* const kEpithets[] = {"sapiens", "musculus", "norvegicus", "taurus", "scrofa", "familiaris",
                                 "catus", "caballus", "gallus", "rerio", "tropicalis", "aries",
                                 "hircus", "mulatta", "troglodytes", "gorilla", "cuniculus",
                                 "carolinensis", "guttata", "latipes", "rubripes", "chalumnae",
                                 "anatinus", "domestica", "africana"};

std::string SpeciesName(int k) {
  constexpr int n = int(std::size(kGenera));
  if (k < n) return std::string(kGenera[k]) + "_" + kEpithets[k];
  // Beyond the real pairs: every genus with every other epithet.
  int genus = k % n, epithet = (genus + 1 + (k / n - 1) % (n - 1)) % n;
  std::string name = std::string(kGenera[genus]) + "_" + kEpithets[epithet];
  if (k >= n * n) name += "_" + std::to_string(k / (n * n));
  return name;
}

// Ensembl-style species code: genus initial and two letters of the epithet
// (Mus_musculus gives MMU), none for the first species (as human carries
// none); a letter is added where two species would share a code.
std::string SpeciesCode(const std::string& name, int k, std::vector<std::string>& used) {
  if (k == 0) return "";
  size_t cut = name.find('_');
  std::string code{char(std::toupper(name[0])), char(std::toupper(name[cut + 1])), char(std::toupper(name[cut + 2]))};
  std::string unique = code;
  for (int extra = 0; std::find(used.begin(), used.end(), unique) != used.end(); ++extra)
    unique = code + char('A' + extra % 26) + (extra >= 26 ? std::to_string(extra / 26) : "");
  used.push_back(unique);
  return unique;
}

// Family sizes follow a power law: most families hold one to five genes. On
// top of it come a few families of hundreds (olfactory receptors, zinc
// fingers), one per 8,000 genes.
void MakeFamilies(Collection& c) {
  Rng rng = StreamFor(c.seed, 1);
  const int genes = c.profile->genes;
  long long total = 0;
  for (int i = 0; i < std::max(1, (genes + 4000) / 8000); ++i) {
    int size = std::min(150 + int(Below(rng, 300)), genes / 10);
    c.family_base.push_back(size);
    c.family_conservation.push_back(0.6 + 0.4 * Uniform(rng));
    total += size;
  }
  while (total < genes * 13LL / 10) {
    int size = int(std::pow(1.0 - Uniform(rng), -1.0 / 1.8));
    size = std::clamp(size, 1, 500);
    c.family_base.push_back(size);
    c.family_conservation.push_back(0.6 + 0.4 * Uniform(rng));
    total += size;
  }
}

// Proteins per gene: mostly one, some two or three, a few up to six (mean 1.4).
int DrawProteinCount(Rng& rng) {
  double u = Uniform(rng);
  if (u < 0.72) return 1;
  if (u < 0.91) return 2;
  if (u < 0.97) return 3;
  return 4 + int(Below(rng, 3));
}

int DrawLength(Rng& rng, double median) {
  if (Uniform(rng) < 0.002) return 5000 + int(Below(rng, 30000));  // titin-like giants
  int length = int(median * std::exp(0.6 * Normal(rng)));
  return std::clamp(length, 30, 4999);
}

void MakeSpecies(Collection& c, int k, std::vector<std::string>& used_codes) {
  SpeciesModel& sp = c.species[k];
  const Profile& p = *c.profile;
  sp.index = k;
  sp.name = SpeciesName(k);
  sp.ensembl_style = k != c.source;
  // A gene predictor names genes after the species: Sus_scrofa gives Sscr_g000123.
  sp.code = sp.ensembl_style ? SpeciesCode(sp.name, k, used_codes)
                             : sp.name.substr(0, 1) + sp.name.substr(sp.name.find('_') + 1, 3);
  Rng rng = StreamFor(c.seed, 2, k);

  const int n_families = int(c.family_base.size());
  std::vector<int> counts(n_families, 0);
  int total = 0;
  for (int f = 0; f < n_families && total < p.genes; ++f) {
    int base = c.family_base[f];
    int count;
    if (Uniform(rng) < 0.08) {
      count = 0;  // lost in this lineage
    } else if (base == 1) {
      count = Uniform(rng) < 0.1 ? 2 : 1;
    } else {
      count = std::max(1, int(std::lround(base * std::exp(0.3 * Normal(rng)))));
    }
    count = std::min(count, p.genes - total);
    counts[f] = count;
    total += count;
  }
  // Families beyond the model's end would only be needed by a species that
  // lost unusually many; give it more members of its last family instead.
  if (total < p.genes) counts[n_families - 1] += p.genes - total;

  sp.family_start.assign(n_families + 1, 0);
  sp.genes.clear();
  sp.genes.reserve(p.genes + p.genes / 20);
  for (int f = 0; f < n_families; ++f) {
    // Family members share a length, within a fifth.
    Rng family_rng = StreamFor(c.seed, 3, f);
    int family_length = DrawLength(family_rng, p.median_length);
    for (int r = 0; r < counts[f]; ++r) {
      GeneModel g;
      g.family = f;
      g.rank = r;
      g.n_prot = DrawProteinCount(rng);
      g.length = family_length < 5000
                     ? std::clamp(int(family_length * (0.8 + 0.4 * Uniform(rng))), 30, 4999)
                     : family_length;
      g.by_gene = sp.ensembl_style && Uniform(rng) < 0.15;
      sp.genes.push_back(g);
    }
  }
  sp.n_coding = int(sp.genes.size());

  // File order: the genes of a family are scattered over the genome.
  for (int i = sp.n_coding - 1; i > 0; --i) std::swap(sp.genes[i], sp.genes[Below(rng, i + 1)]);

  // Ensembl-style species also list non-coding genes, which have no protein.
  int n_noncoding = sp.ensembl_style ? p.genes / 20 : 0;
  for (int i = 0; i < n_noncoding; ++i) sp.genes.push_back(GeneModel{});

  // Identifier numbers: a random order with gaps, as in real releases.
  const int n_all = int(sp.genes.size());
  std::vector<uint32_t> order(n_all);
  for (int i = 0; i < n_all; ++i) order[i] = uint32_t(i);
  for (int i = n_all - 1; i > 0; --i) std::swap(order[i], order[Below(rng, i + 1)]);
  for (int i = 0; i < n_all; ++i) sp.genes[i].number = 1000 + order[i] * 4 + uint32_t(Below(rng, 4));
  sp.by_id.resize(n_all);
  for (int i = 0; i < n_all; ++i) sp.by_id[order[i]] = i;

  for (int i = 0; i < sp.n_coding; ++i) ++sp.family_start[sp.genes[i].family + 1];
  for (int f = 0; f < n_families; ++f) sp.family_start[f + 1] += sp.family_start[f];
  sp.members.assign(sp.n_coding, 0);
  for (int i = 0; i < sp.n_coding; ++i) sp.members[sp.family_start[sp.genes[i].family] + sp.genes[i].rank] = i;
}

struct Members {
  const int* begin;
  int size;
};

Members FamilyMembers(const SpeciesModel& sp, int family) {
  if (family < 0 || family + 1 >= int(sp.family_start.size())) return {nullptr, 0};
  int b = sp.family_start[family], e = sp.family_start[family + 1];
  return {sp.members.data() + b, e - b};
}

// Length of protein j of a gene: isoforms lose an internal segment, except
// those identical to the canonical protein.
bool IsoformIsCanonical(const Collection& c, const SpeciesModel& sp, int g, int j) {
  return j == 0 || HashUniform(c.seed ^ 0x150, uint64_t(sp.index) << 32 | uint32_t(g), j) < 0.12;
}

int IsoformCut(const Collection& c, const SpeciesModel& sp, int g, int j) {
  if (IsoformIsCanonical(c, sp, g, j)) return 0;
  int length = sp.genes[g].length;
  return int(length * (0.05 + 0.25 * HashUniform(c.seed ^ 0x151, uint64_t(sp.index) << 32 | uint32_t(g), j)));
}

int ProteinLength(const Collection& c, const SpeciesModel& sp, int g, int j) {
  return sp.genes[g].length - IsoformCut(c, sp, g, j);
}

// The score of a protein against itself, as a similarity search reports it.
int SelfScore(int length) { return 2 * length + 30; }

// ---------------------------------------------------------------------------
// Identifiers

void PutGeneId(Out& out, const SpeciesModel& sp, int g) {
  if (sp.ensembl_style) {
    Put(out, "ENS");
    Put(out, sp.code);
    Put(out, 'G');
    PutPadded(out, sp.genes[g].number, 11);
  } else {
    Put(out, sp.code);
    Put(out, "_g");
    PutPadded(out, sp.genes[g].number, 6);
  }
}

void PutProteinId(Out& out, const SpeciesModel& sp, int g, int j) {
  if (sp.ensembl_style) {
    Put(out, "ENS");
    Put(out, sp.code);
    Put(out, 'P');
    PutPadded(out, uint64_t(sp.genes[g].number) * 8 + j, 11);
  } else {
    PutGeneId(out, sp, g);
    Put(out, ".t");
    PutInt(out, j + 1);
  }
}

void PutTranscriptId(Out& out, const SpeciesModel& sp, int g, int j) {
  Put(out, "ENS");
  Put(out, sp.code);
  Put(out, 'T');
  PutPadded(out, uint64_t(sp.genes[g].number) * 8 + j, 11);
}

// The identifier a similarity search uses for protein j of gene g.
void PutSearchId(Out& out, const SpeciesModel& sp, int g, int j) {
  if (sp.genes[g].by_gene)
    PutGeneId(out, sp, g);
  else
    PutProteinId(out, sp, g, j);
}

void PutGeneSymbol(Out& out, const Collection& c, const SpeciesModel& sp, int g) {
  const GeneModel& gene = sp.genes[g];
  uint64_t h = Mix(c.seed ^ Mix(uint64_t(gene.family) + 7));
  for (int i = 0; i < 3; ++i) Put(out, char('A' + (h >> (5 * i)) % 26));
  PutInt(out, int(h >> 20) % 40 + 1);
  if (gene.rank > 0) Put(out, char('A' + (gene.rank - 1) % 26));
}

// ---------------------------------------------------------------------------
// Calibration: the largest cap K such that every item keeps at most K of its
// n_i candidates and the total comes as close to `target` as the data allow.
// A fractional K keeps floor(K) + 1 with the probability of its fraction.

double CapFor(const std::vector<int>& n, double target) {
  auto expected = [&](double k) {
    double whole = std::floor(k), fraction = k - whole, sum = 0;
    for (int v : n) sum += v <= whole ? v : whole + fraction;
    return sum;
  };
  int max_n = 0;
  for (int v : n) max_n = std::max(max_n, v);
  if (expected(max_n) <= target) return max_n;
  double lo = 0, hi = max_n;
  for (int i = 0; i < 60; ++i) {
    double mid = (lo + hi) / 2;
    (expected(mid) <= target ? lo : hi) = mid;
  }
  return lo;
}

int TakeCap(Rng& rng, double cap, int n) {
  int k = int(cap);
  if (Uniform(rng) < cap - k) ++k;
  return std::min(k, n);
}

// ---------------------------------------------------------------------------
// Gene info files

uint64_t WriteGeneInfo(const Collection& c, const SpeciesModel& sp, const std::string& path) {
  Out out;
  Open(out, path);
  Rng rng = StreamFor(c.seed, 10, sp.index);
  if (sp.ensembl_style) {
    Put(out, "gene_id\ttranscript_id\tprotein_id\tchromosome\tstart\tend\tstrand\tgene_name");
    EndRow(out);
    for (int g : sp.by_id) {
      const GeneModel& gene = sp.genes[g];
      int chromosome = int(Below(rng, 24));
      long long start = 10000 + (long long)Below(rng, 200000000);
      long long end = start + 1000 + (long long)Below(rng, 90000);
      char strand = Below(rng, 2) ? '1' : '-';
      bool named = gene.family >= 0 && Uniform(rng) < 0.8;
      for (int j = 0; j < std::max(1, gene.n_prot); ++j) {
        PutGeneId(out, sp, g);
        Put(out, '\t');
        PutTranscriptId(out, sp, g, j);
        Put(out, '\t');
        if (gene.n_prot > 0) PutProteinId(out, sp, g, j);
        Put(out, '\t');
        if (chromosome < 22)
          PutInt(out, chromosome + 1);
        else
          Put(out, chromosome == 22 ? "X" : "MT");
        Put(out, '\t');
        PutInt(out, start);
        Put(out, '\t');
        PutInt(out, end);
        Put(out, '\t');
        if (strand == '-') Put(out, '-');
        Put(out, '1');
        Put(out, '\t');
        if (named) PutGeneSymbol(out, c, sp, g);
        EndRow(out);
      }
    }
  } else {
    // A species annotated by a gene predictor: other columns, other order.
    Put(out, "protein_id\tgene_id\tscaffold\tstart\tend\tstrand");
    EndRow(out);
    for (int g : sp.by_id) {
      const GeneModel& gene = sp.genes[g];
      int scaffold = int(Below(rng, 900)) + 1;
      long long start = 100 + (long long)Below(rng, 5000000);
      long long end = start + 500 + (long long)Below(rng, 30000);
      char strand = Below(rng, 2) ? '+' : '-';
      for (int j = 0; j < gene.n_prot; ++j) {
        PutProteinId(out, sp, g, j);
        Put(out, '\t');
        PutGeneId(out, sp, g);
        Put(out, "\tscaffold_");
        PutInt(out, scaffold);
        Put(out, '\t');
        PutInt(out, start);
        Put(out, '\t');
        PutInt(out, end);
        Put(out, '\t');
        Put(out, strand);
        EndRow(out);
      }
    }
  }
  Close(out);
  return out.lines;
}

// ---------------------------------------------------------------------------
// Ortholog and paralog tables of the target

struct FileStat {
  std::string path;
  uint64_t lines = 0;
  uint64_t bytes = 0;
};

// A gene of a table row, named mostly by gene identifier, sometimes by one of
// its protein identifiers.
void PutTableId(Out& out, Rng& rng, const SpeciesModel& sp, int g) {
  if (Uniform(rng) < 0.03)
    PutProteinId(out, sp, g, int(Below(rng, sp.genes[g].n_prot)));
  else
    PutGeneId(out, sp, g);
}

// One block per other species, each headed like the blocks orthograft appends,
// rows in target identifier order; the one-to-one ortholog first, then other
// members of the orthologous family.
FileStat WriteOrthologTable(const Collection& c, const std::string& path, const std::string& name) {
  const SpeciesModel& t = c.species[c.target];
  Out out;
  Open(out, path);
  for (const SpeciesModel& other : c.species) {
    if (other.index == c.target || other.index == c.source) continue;
    std::vector<int> candidates;
    candidates.reserve(t.n_coding);
    for (int g : t.by_id)
      if (t.genes[g].family >= 0) candidates.push_back(std::min(FamilyMembers(other, t.genes[g].family).size, 12));
    double cap = CapFor(candidates, c.profile->orth_per_gene * t.n_coding);
    Rng rng = StreamFor(c.seed, 20, other.index);
    Put(out, t.name);
    Put(out, " gene_id\t");
    Put(out, other.name);
    Put(out, " gene_id");
    EndRow(out);
    for (int g : t.by_id) {
      const GeneModel& gene = t.genes[g];
      if (gene.family < 0) continue;
      Members m = FamilyMembers(other, gene.family);
      int k = TakeCap(rng, cap, std::min(m.size, 12));
      for (int i = 0; i < k; ++i) {
        int partner = m.begin[(gene.rank + i) % m.size];
        PutTableId(out, rng, t, g);
        Put(out, '\t');
        PutTableId(out, rng, other, partner);
        EndRow(out);
      }
    }
  }
  Close(out);
  return {name, out.lines, out.bytes};
}

// Pairs within the target's families, each written in both directions and the
// table sorted by its first column, as a curated table is kept.
FileStat WriteParalogTable(const Collection& c, const std::string& path, const std::string& name) {
  const SpeciesModel& t = c.species[c.target];
  const int n_families = int(t.family_start.size()) - 1;
  std::vector<int> candidates;
  for (int f = 0; f < n_families; ++f) {
    Members m = FamilyMembers(t, f);
    for (int i = 0; i < m.size; ++i) candidates.push_back(m.size - 1);
  }
  double cap = CapFor(candidates, c.profile->para_per_gene * t.n_coding);
  Rng rng = StreamFor(c.seed, 30);
  std::vector<std::pair<int, int>> rows;
  for (int f = 0; f < n_families; ++f) {
    Members m = FamilyMembers(t, f);
    if (m.size < 2) continue;
    if (m.size - 1 <= cap) {
      for (int i = 0; i < m.size; ++i)
        for (int j = i + 1; j < m.size; ++j) rows.push_back({m.begin[i], m.begin[j]});
    } else {
      // Each member pairs with the next members round the family, so that it
      // gets about `cap` partners in all.
      for (int i = 0; i < m.size; ++i) {
        int window = std::min(TakeCap(rng, cap / 2, m.size - 1), (m.size - 1) / 2);
        for (int d = 1; d <= window; ++d) rows.push_back({m.begin[i], m.begin[(i + d) % m.size]});
      }
    }
  }
  size_t n = rows.size();
  for (size_t i = 0; i < n; ++i) rows.push_back({rows[i].second, rows[i].first});
  std::sort(rows.begin(), rows.end(), [&](const auto& x, const auto& y) {
    uint32_t a = t.genes[x.first].number, b = t.genes[y.first].number;
    if (a != b) return a < b;
    return t.genes[x.second].number < t.genes[y.second].number;
  });
  Out out;
  Open(out, path);
  for (const auto& row : rows) {
    PutTableId(out, rng, t, row.first);
    Put(out, '\t');
    PutTableId(out, rng, t, row.second);
    EndRow(out);
  }
  Close(out);
  return {name, out.lines, out.bytes};
}

// ---------------------------------------------------------------------------
// Score matrices

// E-value text as BLAST writes it in its tabular output: 0.0 below 1e-180,
// then one digit, two digits, and fixed notation near 1.
void PutEvalue(Out& out, double log10_evalue) {
  char text[32];
  int n;
  if (log10_evalue < -180) {
    Put(out, "0.0");
    return;
  }
  double e = std::pow(10.0, log10_evalue);
  if (log10_evalue < -20)
    n = std::snprintf(text, sizeof text, "%.0e", e);
  else if (e < 0.001)
    n = std::snprintf(text, sizeof text, "%.1e", e);
  else if (e < 0.1)
    n = std::snprintf(text, sizeof text, "%.3f", e);
  else if (e < 1)
    n = std::snprintf(text, sizeof text, "%.2f", e);
  else if (e < 10)
    n = std::snprintf(text, sizeof text, "%.1f", e);
  else
    n = std::snprintf(text, sizeof text, "%.0f", e);
  out.buffer.append(text, n);
}

struct Hit {
  int gene;
  int protein;
  int score;
};

// One query of a similarity search: a protein, or a whole gene for genes named
// by their gene identifier.
struct Query {
  int gene;
  int protein;
  int length;
};

std::vector<Query> QueriesOf(const Collection& c, const SpeciesModel& sp) {
  std::vector<Query> queries;
  for (int g = 0; g < sp.n_coding; ++g) {
    int n = sp.genes[g].by_gene ? 1 : sp.genes[g].n_prot;
    for (int j = 0; j < n; ++j) queries.push_back({g, j, ProteinLength(c, sp, g, j)});
  }
  return queries;
}

int SubjectCount(const SpeciesModel& sp, int g) { return sp.genes[g].by_gene ? 1 : sp.genes[g].n_prot; }

// Similarity of two genes of one family: one-to-one orthologs are close, other
// members less so; conserved families score higher.
double Similarity(const Collection& c, const SpeciesModel& a, int ga, const SpeciesModel& b, int gb) {
  const GeneModel& x = a.genes[ga];
  const GeneModel& y = b.genes[gb];
  uint64_t key1 = uint64_t(a.index) << 32 | x.number, key2 = uint64_t(b.index) << 32 | y.number;
  double u = HashUniform(c.seed ^ 0x5111, std::min(key1, key2), std::max(key1, key2));
  double base = (a.index != b.index && x.rank == y.rank) ? 0.55 + 0.43 * u : 0.15 + 0.7 * u;
  return base * c.family_conservation[x.family];
}

FileStat WriteScoreMatrix(const Collection& c, int ia, int ib, double lines_per_gene, const std::string& path,
                          const std::string& name) {
  const SpeciesModel& a = c.species[ia];
  const SpeciesModel& b = c.species[ib];
  const bool same = ia == ib;
  std::vector<Query> queries = QueriesOf(c, a);
  const double target_lines = lines_per_gene * a.n_coding;

  // Self lines are always there; family lines are capped per query so that
  // the total stays near the profile's figure; random weak hits fill the rest.
  double self_lines = 0;
  std::vector<int> family_sizes;
  family_sizes.reserve(queries.size());
  double subjects_per_member = 0, member_count = 0;
  for (const Query& q : queries) {
    if (same) self_lines += SubjectCount(a, q.gene);
    int n = std::min(FamilyMembers(b, a.genes[q.gene].family).size - (same ? 1 : 0), 250);
    family_sizes.push_back(n);
  }
  for (int g = 0; g < b.n_coding; ++g) {
    subjects_per_member += SubjectCount(b, g);
    member_count += 1;
  }
  subjects_per_member /= std::max(1.0, member_count);
  double family_budget = std::max(0.0, target_lines - self_lines) / subjects_per_member;
  double cap = CapFor(family_sizes, family_budget);
  double family_lines = 0;
  for (int n : family_sizes) family_lines += std::min<double>(n, cap) * subjects_per_member;
  double noise_per_query = std::max(0.0, target_lines - self_lines - family_lines) / double(queries.size());

  Rng rng = StreamFor(c.seed, 40, ia, ib);
  Out out;
  Open(out, path);
  std::vector<Hit> hits;
  for (const Query& q : queries) {
    hits.clear();
    const GeneModel& gene = a.genes[q.gene];
    const int self_score = SelfScore(q.length);
    if (same) {
      for (int j = 0; j < SubjectCount(a, q.gene); ++j) {
        int score = j == q.protein ? self_score
                                   : int(std::min(self_score, SelfScore(ProteinLength(c, a, q.gene, j))) *
                                         (0.9 + 0.09 * Uniform(rng)));
        hits.push_back({q.gene, j, score});
      }
    }
    Members m = FamilyMembers(b, gene.family);
    int k = TakeCap(rng, cap, std::min(m.size - (same ? 1 : 0), 250));
    for (int i = 0, taken = 0; taken < k && i < m.size; ++i) {
      int h = m.begin[(gene.rank + i) % m.size];
      if (same && h == q.gene) continue;
      ++taken;
      double sim = Similarity(c, a, q.gene, b, h);
      for (int j = 0; j < SubjectCount(b, h); ++j) {
        int subject_self = SelfScore(ProteinLength(c, b, h, j));
        double jitter = 0.97 + 0.06 * Uniform(rng);
        hits.push_back({h, j, std::max(20, int(std::min(self_score, subject_self) * sim * jitter))});
      }
    }
    int noise = int(Exponential(rng, noise_per_query));
    for (int i = 0; i < noise; ++i) {
      int h = int(Below(rng, b.n_coding));
      if (same && h == q.gene) continue;
      int j = int(Below(rng, SubjectCount(b, h)));
      hits.push_back({h, j, std::min(self_score - 1, 33 + int(Exponential(rng, 8)))});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) {
      if (x.score != y.score) return x.score > y.score;
      if (x.gene != y.gene) return x.gene < y.gene;
      return x.protein < y.protein;
    });
    for (const Hit& hit : hits) {
      PutSearchId(out, a, q.gene, q.protein);
      Put(out, '\t');
      PutSearchId(out, b, hit.gene, hit.protein);
      Put(out, '\t');
      PutInt(out, hit.score);
      Put(out, '\t');
      // E = m n 2^-S for a search space of about 5e8.
      PutEvalue(out, 8.7 - 0.30103 * hit.score + 0.15 * Normal(rng));
      EndRow(out);
    }
  }
  Close(out);
  return {name, out.lines, out.bytes};
}

// ---------------------------------------------------------------------------
// Protein FASTA files

// Residues drawn with the amino acid frequencies of UniProt.
struct ResidueTable {
  char code[1024];
};

ResidueTable MakeResidueTable() {
  static const char letters[] = "ARNDCQEGHILKMFPSTWYV";
  static const double share[] = {8.25, 5.53, 4.06, 5.45, 1.37, 3.93, 6.75, 7.07, 2.27, 5.96,
                                 9.66, 5.84, 2.42, 3.86, 4.70, 6.56, 5.34, 1.08, 2.92, 6.87};
  double total = 0;
  for (double s : share) total += s;
  ResidueTable table;
  double cumulative = 0;
  int i = 0;
  for (int r = 0; r < 20; ++r) {
    cumulative += share[r] / total;
    while (i < 1024 && (i + 0.5) / 1024 < cumulative) table.code[i++] = letters[r];
  }
  while (i < 1024) table.code[i++] = 'V';
  return table;
}

void RandomResidues(Rng& rng, const ResidueTable& table, int length, std::string& sequence) {
  sequence.resize(length);
  int i = 0;
  if (length > 0) sequence[i++] = 'M';
  while (i < length) {
    uint64_t bits = Next(rng);
    for (int k = 0; k < 6 && i < length; ++k, bits >>= 10) sequence[i++] = table.code[bits & 1023];
  }
}

void PutWrapped(Out& out, std::string_view sequence, int width) {
  for (size_t i = 0; i < sequence.size(); i += width) {
    Put(out, sequence.substr(i, width));
    EndRow(out);
  }
}

FileStat WriteFasta(const Collection& c, const SpeciesModel& sp, const std::string& path, uint64_t& copies) {
  static const ResidueTable table = MakeResidueTable();
  const int limit = c.profile->fasta_proteins > 0 ? c.profile->fasta_proteins : 1 << 30;
  const int width = Mix(c.seed ^ uint64_t(sp.index)) % 2 ? 60 : 80;
  Rng rng = StreamFor(c.seed, 50, sp.index);
  Out out;
  Open(out, path);
  std::vector<std::string> written;  // every sequence written so far, for repeats
  written.reserve(sp.n_coding * 3 / 2);
  std::string canonical, sequence;
  int proteins = 0;
  for (int g = 0; g < sp.n_coding && proteins < limit; ++g) {
    const GeneModel& gene = sp.genes[g];
    Rng gene_rng = StreamFor(c.seed, 51, sp.index, g);
    RandomResidues(gene_rng, table, gene.length, canonical);
    for (int j = 0; j < gene.n_prot && proteins < limit; ++j, ++proteins) {
      int cut = IsoformCut(c, sp, g, j);
      if (cut == 0) {
        sequence = canonical;
      } else {
        int start = 1 + int(Below(gene_rng, gene.length - cut - 1));
        sequence.assign(canonical, 0, start);
        sequence.append(canonical, start + cut);
      }
      // Besides identical isoforms, a few proteins repeat an earlier protein
      // of another gene (recent duplicates, assembly artefacts).
      if (j == 0 && !written.empty() && Uniform(rng) < 0.02) sequence = written[Below(rng, written.size())];
      Put(out, '>');
      PutProteinId(out, sp, g, j);
      if (sp.ensembl_style) {
        Put(out, " pep gene:");
        PutGeneId(out, sp, g);
        Put(out, " transcript:");
        PutTranscriptId(out, sp, g, j);
      } else {
        Put(out, " gene=");
        PutGeneId(out, sp, g);
      }
      EndRow(out);
      PutWrapped(out, sequence, width);
      written.push_back(sequence);
    }
  }
  Close(out);
  // Count the repeats actually written, for the summary.
  std::vector<std::string_view> sorted(written.begin(), written.end());
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) copies += sorted[i] == sorted[i - 1];
  return {path, uint64_t(proteins), out.bytes};
}

// ---------------------------------------------------------------------------
// Driver

void WriteText(const std::string& path, const std::string& text) {
  Out out;
  Open(out, path);
  Put(out, text);
  Close(out);
}

void CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) Die("cannot copy " + from + " to " + to + ": " + error.message());
}

// What the families of a species look like, to judge the model at a glance.
void PrintFamilies(const SpeciesModel& sp) {
  std::vector<int> sizes;
  int small = 0, proteins = 0;
  for (size_t f = 0; f + 1 < sp.family_start.size(); ++f) {
    int n = sp.family_start[f + 1] - sp.family_start[f];
    if (n > 0) sizes.push_back(n);
    if (n <= 5) small += n;
  }
  for (int g = 0; g < sp.n_coding; ++g) proteins += sp.genes[g].n_prot;
  std::sort(sizes.rbegin(), sizes.rend());
  std::printf("  %s: %d genes, %.2f proteins per gene, %zu families, %.0f%% of genes in families of 1-5, largest:",
              sp.name.c_str(), sp.n_coding, double(proteins) / sp.n_coding, sizes.size(), 100.0 * small / sp.n_coding);
  for (size_t i = 0; i < sizes.size() && i < 8; ++i) std::printf(" %d", sizes[i]);
  std::printf("\n");
}

void Usage() {
  std::fprintf(stderr,
               "usage: gen_collection [--seed N] [--out DIR] PROFILE\n"
               "       gen_collection --list | --model-version\n"
               "Writes a synthetic collection into DIR (default bench/data/PROFILE).\n");
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const FileStat& stat, const char* unit, double seconds) {
  std::printf("  %-52s %10llu %-8s %8.1f MB %6.2f s\n", stat.path.c_str(), (unsigned long long)stat.lines, unit,
              stat.bytes / 1e6, seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  std::string out_dir, profile_name;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--model-version") {
      std::printf("%d\n", kModelVersion);
      return 0;
    }
    if (arg == "--list") {
      for (const Profile& p : kProfiles) std::printf("%-13s %s\n", p.name, p.summary);
      return 0;
    }
    if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && profile_name.empty()) {
      profile_name = arg;
    } else {
      Usage();
      return 2;
    }
  }
  const Profile* profile = nullptr;
  for (const Profile& p : kProfiles)
    if (profile_name == p.name) profile = &p;
  if (!profile) {
    Usage();
    return 2;
  }
  if (out_dir.empty()) out_dir = "bench/data/" + profile_name;

  const auto start = std::chrono::steady_clock::now();
  namespace fs = std::filesystem;
  std::error_code error;
  for (const char* sub : {"", "/info", "/orthologs", "/paralogs", "/scores", "/genematrix", "/pristine", "/protein",
                          "/fasta", "/status", "/dup"}) {
    fs::create_directories(out_dir + sub, error);
    if (error) Die("cannot create " + out_dir + sub + ": " + error.message());
  }
  // bench.env is written last: its presence says the collection is complete.
  fs::remove(out_dir + "/bench.env", error);

  Collection c;
  c.profile = profile;
  c.seed = seed;
  c.species.resize(profile->n_species);
  c.source = profile->n_species - 1;  // the species being added comes last
  c.target = profile->n_species > 1 ? 1 : 0;
  MakeFamilies(c);
  std::vector<std::string> used_codes;
  for (int k = 0; k < profile->n_species; ++k) MakeSpecies(c, k, used_codes);
  const SpeciesModel& src = c.species[c.source];
  const SpeciesModel& tgt = c.species[c.target];
  std::printf("gen_collection %s (seed %llu) into %s: model %.2f s\n", profile->name, (unsigned long long)seed,
              out_dir.c_str(), Seconds(start));
  PrintFamilies(tgt);

  std::string env = "PROFILE=" + std::string(profile->name) + "\nSEED=" + std::to_string(seed) +
                    "\nMODEL=" + std::to_string(kModelVersion) + "\n";
  std::string og_inputs = "config.ini", ps_inputs;
  if (profile->tables) {
    std::string config = "; Synthetic collection '" + std::string(profile->name) + "' written by gen_collection, seed " +
                         std::to_string(seed) + "\n[data]\nI\tinfo/*.tsv\nO\torthologs/*.tsv\nP\tparalogs/*.tsv\n"
                         "A\tscores/*_vs_*.tsv\nM\tgenematrix/*_vs_*.tsv\n\n[fields]\nprotein_id\ngene_id\n\n"
                         "[species]\n";
    for (const SpeciesModel& sp : c.species) config += sp.name + "\n";
    config += "\n[add]\nEVAL\t1e-10\nORTH\t0.5\nPARA\t0.5\n";
    WriteText(out_dir + "/config.ini", config);

    auto t0 = std::chrono::steady_clock::now();
    uint64_t info_lines = 0, info_bytes = 0;
    for (const SpeciesModel& sp : c.species) {
      std::string rel = "info/" + sp.name + ".tsv";
      info_lines += WriteGeneInfo(c, sp, out_dir + "/" + rel);
      og_inputs += " " + rel;
      info_bytes += fs::file_size(out_dir + "/" + rel);
    }
    Report({"info/*.tsv (" + std::to_string(c.species.size()) + " files)", info_lines, info_bytes}, "lines",
           Seconds(t0));

    std::string orth = "orthologs/" + tgt.name + ".tsv", para = "paralogs/" + tgt.name + ".tsv";
    t0 = std::chrono::steady_clock::now();
    FileStat stat = WriteOrthologTable(c, out_dir + "/" + orth, orth);
    CopyFile(out_dir + "/" + orth, out_dir + "/pristine/" + tgt.name + ".tsv");
    Report(stat, "rows", Seconds(t0));
    t0 = std::chrono::steady_clock::now();
    stat = WriteParalogTable(c, out_dir + "/" + para, para);
    Report(stat, "rows", Seconds(t0));
    og_inputs += " " + orth + " " + para;

    struct Pair {
      int a, b;
      double per_gene;
    } pairs[] = {{c.source, c.target, profile->st_per_gene},
                 {c.target, c.source, profile->ts_per_gene},
                 {c.source, c.source, profile->ss_per_gene},
                 {c.target, c.target, profile->tt_per_gene}};
    for (const Pair& pair : pairs) {
      std::string rel = "scores/" + c.species[pair.a].name + "_vs_" + c.species[pair.b].name + ".tsv";
      t0 = std::chrono::steady_clock::now();
      stat = WriteScoreMatrix(c, pair.a, pair.b, pair.per_gene, out_dir + "/" + rel, rel);
      Report(stat, "lines", Seconds(t0));
      og_inputs += " " + rel;
    }
    env += "SOURCE=" + src.name + "\nTARGET=" + tgt.name + "\n";
    env += "ORTHOGRAFT_INPUTS=\"" + og_inputs + "\"\n";
  }
  if (profile->fasta) {
    std::string list = "species\tfile\n# synthetic collection '" + std::string(profile->name) + "', seed " +
                       std::to_string(seed) + "\n";
    for (const SpeciesModel& sp : c.species) list += sp.name + "\t" + sp.name + ".fa\n";
    WriteText(out_dir + "/species.txt", list);
    ps_inputs = "species.txt";
    uint64_t proteins = 0, bytes = 0, copies = 0, largest = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const SpeciesModel& sp : c.species) {
      std::string rel = "protein/" + sp.name + ".fa";
      FileStat stat = WriteFasta(c, sp, out_dir + "/" + rel, copies);
      proteins += stat.lines;
      bytes += stat.bytes;
      largest = std::max(largest, stat.bytes);
      ps_inputs += " " + rel;
    }
    Report({"protein/*.fa (" + std::to_string(c.species.size()) + " files)", proteins, bytes}, "proteins",
           Seconds(t0));
    std::printf("  repeated sequences: %llu of %llu proteins (%.1f%%), largest file %.1f MB\n",
                (unsigned long long)copies, (unsigned long long)proteins, 100.0 * copies / std::max<uint64_t>(1, proteins),
                largest / 1e6);
    env += "PROTSIEVE_INPUTS=\"" + ps_inputs + "\"\nLARGEST_FASTA_BYTES=" + std::to_string(largest) + "\n";
  }
  WriteText(out_dir + "/bench.env", env);
  std::printf("done in %.1f s\n", Seconds(start));
  return 0;
}
