// World-tile shadow for BG1 and BG2: the map store, the VRAM write mapping,
// the renderers' tile lookup (with the periodic fold) and the per-frame fold
// of the visible viewport, in simple or retain (viewport history) mode.
#include "ppu/ws_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

namespace {

// Gives each of two background layers a copy of its tile-map entries addressed by world column and
// row, so that tiles outside the 256-pixel picture can still be looked up. Setters describe a
// layer for the coming frame, then WsShadowFrame latches that request, copies the visible viewport
// out of VRAM and, in retain mode, realigns the columns kept to its left. WsShadowOnVramWrite adds
// words as they are written, and WsShadowTile reads the result back for margin tiles. All of it
// works on s_layers. A layer has to be enabled again before every WsShadowFrame, because that call
// uses up the request.
constexpr int kCells = kWsShadowColumns * kWsShadowRows;
constexpr int kG = kWsShadowGrid;
constexpr uint16_t kEmptyEntry = 0x0DAE;  // a fixed entry that counts as empty

// Both arrays use a row stride of kG however few columns are filled; m holds 1 where e is
// occupied, so summing m counts tiles.
struct Grid {
  uint16_t e[kG * kG];
  uint8_t m[kG * kG];
};

// Cached FindPeriod result for one map row, good only for the start column it was computed with;
// period 0 records that no repeat was found.
struct PeriodRow {
  uint8_t valid;
  int start;
  int period;
};

struct Layer {
  // enabled is the request for the next frame and active the latched state of the current one;
  // FrameLayer moves one into the other.
  uint8_t enabled, active, wide, periodic;
  int32_t direction;
  int shift;  // 0 until a frame sets it
  int32_t worldX, worldY, scrollX, scrollY;
  uint16_t vramBase;
  // An entry means something only while its written bit is set; clearing bits leaves the old
  // entries in place.
  uint16_t *map;
  // provisional marks prefilled cells that a later prefill may replace; stamps holds the low frame
  // byte of the last VRAM write, with 0 read as no stamp.
  uint8_t *written, *provisional, *stamps;
  uint32_t blank;  // entry + 1, 0 = none
  uint8_t retain;
  int captureCols, westKeep, eastKeep, respect;
  uint8_t rejectEcho;
  // The viewport as folded on the previous retain frame, the reference against which vertical
  // movement is measured.
  Grid deck;
  int deckCols, deckRows;
  int32_t deckCol, deckScrollY;
  bool deckValid;
  int32_t lastCol, lastRow;
  bool lastValid;
  bool lastRetain;
  uint16_t lastBase;
  PeriodRow period[32];
  const uint16_t *vram;
  uint64_t stats[kWsStatCount];
};

Layer s_layers[2];
int s_ylog_lines = 0;

inline Layer *Get(int layer) { return (layer == 0 || layer == 1) ? &s_layers[layer] : nullptr; }
// Falls back to 8-pixel tiles while no frame has set the shift.
inline int Shift(const Layer &l) { return l.shift ? l.shift : 3; }
// Has to hold before Cell is used, since Cell does no range check and a column past the edge would
// land in the next row.
inline bool InMap(int32_t c, int32_t r) { return c >= 0 && c < kWsShadowColumns && r >= 0 && r < kWsShadowRows; }
inline int Cell(int32_t c, int32_t r) { return c + r * kWsShadowColumns; }
inline bool Bit(const uint8_t *b, int i) { return b[i >> 3] >> (i & 7) & 1; }
inline void SetBit(uint8_t *b, int i) { b[i >> 3] = (uint8_t)(b[i >> 3] | (1u << (i & 7))); }
inline void ClearBit(uint8_t *b, int i) { b[i >> 3] = (uint8_t)(b[i >> 3] & ~(1u << (i & 7))); }
// Bit 9 is masked off, so 0x0000 and 0x0200 both count as empty, as does kEmptyEntry.
inline bool Occupied(uint16_t e) { return e != kEmptyEntry && (e & 0xFDFF) != 0; }
inline int Sign(int v) { return (v > 0) - (v < 0); }
inline uint8_t FrameByte() { return (uint8_t)ppu_wlog_current_frame(); }

// Stores a game-equivalent cell: written, not provisional.
inline void Store(Layer &l, int32_t c, int32_t r, uint16_t e) {
  int i = Cell(c, r);
  l.map[i] = e;
  SetBit(l.written, i);
  ClearBit(l.provisional, i);
}
inline bool Written(const Layer &l, int32_t c, int32_t r) { return Bit(l.written, Cell(c, r)); }
// Leaves the entry and the provisional bit alone; both are ignored until the cell is written
// again.
inline void Unwrite(Layer &l, int32_t c, int32_t r) { ClearBit(l.written, Cell(c, r)); }

void ReleaseBuffers(Layer &l) {
  std::free(l.map);
  std::free(l.written);
  std::free(l.provisional);
  std::free(l.stamps);
  // Wipes settings along with the pointers, so the null map makes the later map checks skip this
  // layer.
  std::memset(&l, 0, sizeof(l));
}

void Allocate(Layer &l, int layer) {
  l.map = static_cast<uint16_t *>(std::calloc(kCells, sizeof(uint16_t)));
  l.written = static_cast<uint8_t *>(std::calloc(kCells / 8, 1));
  l.provisional = static_cast<uint8_t *>(std::calloc(kCells / 8, 1));
  l.stamps = static_cast<uint8_t *>(std::calloc(kCells, 1));
  if (!l.map || !l.written || !l.provisional || !l.stamps) {
    std::fprintf(stderr, "[ws_shadow] cannot allocate the world map of layer %d; margins show VRAM\n", layer);
    ReleaseBuffers(l);
  }
}

void ClearMapBits(Layer &l) {
  if (!l.map) return;
  std::memset(l.written, 0, kCells / 8);
  std::memset(l.provisional, 0, kCells / 8);
  std::memset(l.stamps, 0, kCells);
}

// ---------------------------------------------------------------- lookup

uint16_t RowEntry(const Layer &l, int row, int col) {
  col &= 63;
  // The second screen lies 1024 words after the first: row 2, column 35 gives base + 1024 + 64 +
  // 3. The mask on the next line wraps the address within 32K words.
  uint32_t a = (uint32_t)l.vramBase + ((col & 32) ? 1024u : 0u) + (uint32_t)row * 32 + (uint32_t)(col & 31);
  return l.vram[a & 0x7FFF];
}

// Smallest of 4, 8 and 16 columns over which the 32 visible entries of a map
// row repeat, 0 when none does.
int FindPeriod(const Layer &l, int row, int m) {
  static const int kShifts[3] = {4, 8, 16};
  for (int t : kShifts) {
    bool same = true;
    // Only pairs inside the 32 visible entries are compared, 24 of them for a period of 8. Trying
    // the short periods first makes a uniform row report 4.
    for (int i = 0; i + t < 32 && same; i++) same = RowEntry(l, row, m + i) == RowEntry(l, row, m + i + t);
    if (same) return t;
  }
  return 0;
}

uint16_t MissEntry(Layer &l, bool left, uint16_t entry) {
  if (l.blank) {
    l.stats[left ? kWsStatLeftBlank : kWsStatRightBlank]++;
    // blank is stored plus one so that entry 0 can be a blank tile while 0 still means none.
    return (uint16_t)(l.blank - 1);
  }
  l.stats[left ? kWsStatLeftPassThrough : kWsStatRightPassThrough]++;
  return entry;
}

// ---------------------------------------------------------------- fold

struct FrameGeometry {
  // s is the tile shift and tile its size in pixels; folded and rows bound the copied viewport,
  // while spanRows is the taller range that Invalidate clears.
  int s, tile, folded, rows, spanRows;
  int32_t vc;  // viewport world column
};

void ReadViewport(const Layer &l, const Ppu *ppu, const FrameGeometry &g, Grid *live) {
  std::memset(live, 0, sizeof(*live));
  const int colMask = l.wide ? 63 : 31;
  for (int r = 0; r < g.rows; r++) {
    // The map is 32 rows high and wraps: with 8-pixel tiles and scrollY 250, viewport row 2 reads
    // map row (31 + 2) & 31 = 1.
    int mapRow = ((l.scrollY >> g.s) + r) & 31;
    for (int c = 0; c < g.folded; c++) {
      int mapCol = ((l.scrollX >> g.s) + c) & colMask;
      int screen = (l.wide && mapCol > 31) ? 1 : 0;
      uint32_t a = (uint32_t)l.vramBase + (uint32_t)screen * 1024 + (uint32_t)mapRow * 32 + (uint32_t)(mapCol & 31);
      uint16_t e = ppu->vram[a & 0x7FFF];
      live->e[r * kG + c] = e;
      live->m[r * kG + c] = Occupied(e) ? 1 : 0;
    }
  }
}

void FoldSimple(Layer &l, const FrameGeometry &g, const Grid &live) {
  int32_t r0 = l.worldY >> g.s;
  for (int r = 0; r < g.rows; r++)
    for (int c = 0; c < g.folded; c++) {
      int32_t wc = g.vc + c, wr = r0 + r;
      // Empty entries are stored too, so a visible empty cell counts as known and replaces
      // whatever was there.
      if (InMap(wc, wr)) Store(l, wc, wr, live.e[r * kG + c]);
    }
}

// Dense-row marker: the last row of a run of rows with more than 4 occupied
// cells and non-decreasing counts; else the bottom-most occupied row; -1 when
// the grid is empty.
int Marker(const uint8_t *mask, int cols, int rows) {
  int accepted = -1, lastCount = 0, bottom = -1;
  for (int r = 0; r < rows; r++) {
    int n = 0;
    for (int c = 0; c < cols; c++) n += mask[r * kG + c];
    if (n) bottom = r;
    // A row that fails the test is skipped without ending the search: counts 5, 7, 3, 7 give row
    // 3, while 6, 9, 8 give row 1.
    if (n > 4 && n >= lastCount) {
      accepted = r;
      lastCount = n;
    }
  }
  return accepted >= 0 ? accepted : bottom;
}

void RowCounts(const uint8_t *mask, int cols, int rows, int *counts, int *total) {
  *total = 0;
  for (int r = 0; r < rows; r++) {
    counts[r] = 0;
    for (int c = 0; c < cols; c++) counts[r] += mask[r * kG + c];
    *total += counts[r];
  }
}

// Estimates of how far the picture moved since the deck was taken. Positive means live row k
// matches deck row k + dy, so content moved up. est holds a distance in rows, while mass, reveal
// and deckD hold only a sign.
struct Votes {
  bool computed = false;
  int est = 0, mass = 0, reveal = 0, deckD = 0;
  int best = -1, zero = -1;
  int liveMarker = -1;
};

int Score(const Layer &l, const Grid &live, int liveCols, int rows, int32_t vc, int dy) {
  int n;
  return ScoreLiveViewportDy(l.deck.e, l.deck.m, l.deckCols, l.deckRows, l.deckCol, live.e, live.m, liveCols, rows, vc,
                             dy, &n);
}

void ComputeVotes(const Layer &l, const FrameGeometry &g, const Grid &live, Votes *v) {
  v->computed = true;
  // est: deck match over -8..8.
  int bestDy = 0;
  // Starting below -1 lets an unscorable result become best, so best == -1 after the loop means no
  // offset could be compared.
  v->best = -2;
  for (int dy = -8; dy <= 8; dy++) {
    int sc = Score(l, live, g.folded, g.rows, g.vc, dy);
    if (dy == 0) v->zero = sc;
    if (sc > v->best) {
      v->best = sc;
      bestDy = dy;
    }
  }
  // A move must beat standing still by at least 2, unless offset 0 could not be scored: best 40
  // against zero 39 is ignored, against 38 it counts.
  if (bestDy != 0 && v->best != -1 && (v->zero == -1 || v->zero <= v->best - 2)) v->est = bestDy;

  int deckCounts[kG], liveCounts[kG], deckTotal, liveTotal;
  RowCounts(l.deck.m, l.deckCols, l.deckRows, deckCounts, &deckTotal);
  RowCounts(live.m, g.folded, g.rows, liveCounts, &liveTotal);
  // With fewer than 8 occupied cells on either side the row counts say too little; this also keeps
  // mean from dividing by zero.
  const bool massive = deckTotal >= 8 && liveTotal >= 8;
  // mass: row-count overlap.
  if (massive) {
    int bestSum = -1, massDy = 0, sum0 = 0;
    for (int dy = -8; dy <= 8; dy++) {
      int sum = 0;
      for (int k = 0; k < g.rows; k++) {
        int dk = k + dy;
        // Deck counts 0, 10, 10 and live counts 10, 10, 0 overlap by 10 at dy 0 and by 20 at dy 1;
        // 20 exceeds 10 + 2, so mass becomes 1.
        if (dk >= 0 && dk < l.deckRows) sum += std::min(liveCounts[k], deckCounts[dk]);
      }
      if (dy == 0) sum0 = sum;
      if (sum > bestSum) {
        bestSum = sum;
        massDy = dy;
      }
    }
    if (bestSum > sum0 + 2) v->mass = Sign(massDy);
  }
  // reveal: mass at the edges, then the mean row.
  if (l.deckRows > 2 && massive) {
    auto edge = [](const int *counts, int rows, bool top) {
      return top ? counts[0] + counts[1] : counts[rows - 2] + counts[rows - 1];
    };
    auto mean = [](const int *counts, int rows, int n) {
      long long s = 0;
      for (int r = 0; r < rows; r++) s += (long long)r * counts[r];
      // Rounds the mean row to the nearest integer, halves upward: n = 8 and s = 20 give 48 / 16 =
      // 3.
      return (n + 2 * s) / (2LL * n);
    };
    int lt = edge(liveCounts, g.rows, true), dt = edge(deckCounts, l.deckRows, true);
    int lb = edge(liveCounts, g.rows, false), db = edge(deckCounts, l.deckRows, false);
    int vote;
    // New tiles at the top edge mean the content moved down, hence -1. With 3 deck cells there, 5
    // live cells are needed, because the count must exceed dt + 1.
    if (lt > std::max(2, dt + 1)) vote = -1;
    else if (lb > std::max(2, db + 1)) vote = 1;
    else {
      long long dm = mean(deckCounts, l.deckRows, deckTotal), lm = mean(liveCounts, g.rows, liveTotal);
      vote = dm < lm ? -1 : (dm > lm ? 1 : 0);
    }
    // A lean in the row counts stands only if the deck match agrees that something moved, or could
    // not be scored. The margin is stricter than for est: a zero score of 30 needs a best of 33.
    bool confirmed = vote != 0 && (v->best == -1 || v->zero == -1 || v->best > v->zero + 2);
    v->reveal = confirmed ? vote : 0;
  }
  // deck_d: dense-row markers.
  int dm = Marker(l.deck.m, l.deckCols, l.deckRows);
  // A dense row at 20 in the deck and 19 now gives +1, content moved up.
  if (dm >= 0 && v->liveMarker >= 0 && dm != v->liveMarker) v->deckD = Sign(dm - v->liveMarker);
}

// Tests the world-row change X against at most the 4 leftmost live columns. Scoring needs 4 shared
// columns, so if the deck lacks one of them s0 is -1 and the sign of X is accepted unconfirmed.
int WorldRowCheck(const Layer &l, const FrameGeometry &g, const Grid &live, int X) {
  int cols = std::min(g.folded, 4);
  int sx = Score(l, live, cols, g.rows, g.vc, X);
  int s0 = Score(l, live, cols, g.rows, g.vc, 0);
  return (s0 == -1 || (sx != -1 && sx > s0)) ? Sign(X) : 0;
}

// Picks one estimate in a fixed order and returns -1, 0 or 1, so kept columns move by at most one
// row per frame. On a boundary frame no votes exist and only X can decide; with rejectEcho, only
// deckD and mass are heeded.
int AppliedShift(const Layer &l, const FrameGeometry &g, const Grid &live, bool boundary, int X, const Votes &v) {
  if (!l.deckValid) return 0;
  if (boundary) return (l.rejectEcho || X == 0) ? 0 : WorldRowCheck(l, g, live, X);
  if (v.deckD) return v.deckD;
  if (v.mass) return v.mass;
  if (l.rejectEcho) return 0;
  if (v.reveal) return v.reveal;
  if (v.est) return Sign(v.est);
  if (X) return WorldRowCheck(l, g, live, X);
  return 0;
}

void LogFrame(const Layer &l, const Votes &v, int X, int apply, bool boundary) {
  static const bool on = [] {
    const char *e = std::getenv("VORNAK_WS_YLOG");
    return e && e[0] == '1';
  }();
  if (!on || s_ylog_lines >= 200) return;
  // The first 16 lines are printed whatever they hold; after that only frames with a nonzero
  // estimate, up to 200 lines shared by both layers.
  if (s_ylog_lines >= 16 && !v.est && !v.mass && !v.reveal && !v.deckD && !X && !apply) return;
  s_ylog_lines++;
  std::fprintf(stderr,
               "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d id=%d wy=%u "
               "sy=%u wrap=%d\n",
               v.est, v.mass, v.reveal, v.deckD, X, apply, v.liveMarker, v.computed ? v.best : -1,
               v.computed ? v.zero : -1, (unsigned)l.worldY, (unsigned)l.scrollY, boundary ? 1 : 0);
}

// Columns left of the viewport that retain mode keeps: [vc - keep, vc).
inline int32_t KeepStart(const FrameGeometry &g, int keep) { return std::max<int32_t>(g.vc - keep, 0); }
inline int32_t KeepEnd(const FrameGeometry &g) { return std::min<int32_t>(g.vc, kWsShadowColumns); }

// Moves each kept column by v rows, v being 1 or -1, then tries to fill the row left open at the
// top or bottom. Retain mode numbers map rows from the top of the viewport, so cells have to be
// moved when the picture scrolls vertically.
void ShiftKept(Layer &l, const FrameGeometry &g, const Grid &live, int keep, int v) {
  for (int32_t col = KeepStart(g, keep); col < KeepEnd(g); col++) {
    uint16_t e[kG];
    bool w[kG];
    bool any = false;
    // The whole column is read into temporaries first, since source and target rows overlap and
    // storing in place would destroy cells still to be read.
    for (int r = 0; r < g.rows; r++) {
      int src = r + v;
      w[r] = src >= 0 && src < g.rows && Written(l, col, src);
      e[r] = w[r] ? l.map[Cell(col, src)] : 0;
    }
    for (int r = 0; r < g.rows; r++) {
      if (w[r]) {
        Store(l, col, r, e[r]);
        any = true;
      } else {
        Unwrite(l, col, r);
      }
    }
    if (!any) continue;
    const int vacated = v < 0 ? 0 : g.rows - 1;
    if (Written(l, col, vacated)) continue;
    // Kept columns mirror the live ones across the viewport's left edge: with vc 40, column 39
    // takes live column 0 and column 37 takes live column 2, capped at the last folded column.
    int lc = std::min<int32_t>(g.vc - 1 - col, g.folded - 1);
    if (live.m[vacated * kG + lc]) {
      Store(l, col, vacated, live.e[vacated * kG + lc]);
      continue;
    }
    // Walks away from the vacated row to the nearest written cell and copies it only if occupied;
    // an empty neighbour ends the search and leaves the row unwritten.
    for (int r = v < 0 ? 1 : g.rows - 2; r >= 0 && r < g.rows; r -= v) {
      if (!Written(l, col, r)) continue;
      uint16_t x = l.map[Cell(col, r)];
      if (Occupied(x)) Store(l, col, vacated, x);
      break;
    }
  }
}

// Extends each kept column above its first and below its last occupied cell, borrowing from the
// live column whose occupancy matches it best. Columns with no occupied cell are skipped, and
// written cells are not replaced.
void GapFill(Layer &l, const FrameGeometry &g, const Grid &live, int keep) {
  for (int32_t col = KeepStart(g, keep); col < KeepEnd(g); col++) {
    int f = -1, last = -1;
    for (int r = 0; r < g.rows; r++)
      if (Written(l, col, r) && Occupied(l.map[Cell(col, r)])) {
        if (f < 0) f = r;
        last = r;
      }
    if (f < 0) continue;
    const uint16_t ef = l.map[Cell(col, f)], el = l.map[Cell(col, last)];
    int bestScore = -1000000, c = 0;
    for (int lc = 0; lc < std::min(g.folded, 12); lc++) {
      int sc = 0;
      for (int r = f; r <= last; r++)
        if (Written(l, col, r) && Occupied(l.map[Cell(col, r)])) sc += live.m[r * kG + lc] ? 2 : -1;
      if (sc > bestScore) {
        bestScore = sc;
        c = lc;
      }
    }
    const bool good = bestScore >= 2;
    // Without a convincing match, falls back on the mirrored column, as ShiftKept does.
    if (!good) c = std::min<int32_t>(g.vc - 1 - col, g.folded - 1);
    int t = -1, b = -1;
    for (int r = 0; r < g.rows; r++)
      if (live.m[r * kG + c]) {
        if (t < 0) t = r;
        b = r;
      }
    // Stores the live entry where it is occupied; elsewhere the cell gets fb, or stays unwritten
    // when fallback is false.
    auto fill = [&](int from, int to, bool fallback, uint16_t fb) {
      for (int r = from; r <= to; r++) {
        if (Written(l, col, r)) continue;
        if (live.m[r * kG + c]) Store(l, col, r, live.e[r * kG + c]);
        else if (fallback) Store(l, col, r, fb);
      }
    };
    // A good match that reaches higher than the kept column fills the whole gap, repeating the
    // column's own first entry where the live cell is empty. Otherwise only occupied live cells
    // are copied, and only if the live column is occupied at row f.
    if (good && t >= 0 && t < f) fill(t, f - 1, true, ef);
    else if (live.m[f * kG + c]) fill(0, f - 1, false, 0);
    if (!l.rejectEcho) {
      if (good && b >= 0 && last < b) fill(last + 1, b, true, el);
      else if (live.m[last * kG + c]) fill(last + 1, g.rows - 1, false, 0);
    }
  }
}

// True when column c equals some on-screen column in every row. c has to lie at or beyond
// screenCols, or it would match itself; an empty column matches any column with the same entries.
bool EchoesScreen(const Grid &live, int c, int screenCols, int rows) {
  for (int o = 0; o < screenCols; o++) {
    bool same = true;
    for (int r = 0; r < rows && same; r++)
      same = live.m[r * kG + c] == live.m[r * kG + o] && live.e[r * kG + c] == live.e[r * kG + o];
    if (same) return true;
  }
  return false;
}

void StoreViewport(Layer &l, const FrameGeometry &g, const Grid &live) {
  l.lastCol = g.vc;
  l.lastRow = l.worldY >> g.s;
  l.lastValid = true;
  const int screenCols = 256 >> g.s;
  for (int c = 0; c < g.folded; c++) {
    int32_t wc = g.vc + c;
    if (wc < 0 || wc >= kWsShadowColumns) continue;
    if (l.rejectEcho && c >= screenCols && EchoesScreen(live, c, screenCols, g.rows)) {
      // Unwriting makes the lookup miss here, so the echoed tiles are not served as world content.
      for (int r = 0; r < g.rows; r++) Unwrite(l, wc, r);
      continue;
    }
    for (int r = 0; r < g.rows; r++) Store(l, wc, r, live.e[r * kG + c]);
  }
  // Replaces the reference for the next frame, so this must come after the votes have compared the
  // live grid with the old deck.
  std::memcpy(&l.deck, &live, sizeof(live));
  l.deckCols = g.folded;
  l.deckRows = g.rows;
  l.deckCol = g.vc;
  l.deckScrollY = l.scrollY;
  l.deckValid = true;
}

// Clears a band on either side of the kept range, 16 columns to the west and 8 to the east. With
// vc 100, keep 12, eastKeep 0 and 33 folded columns, it clears columns 72 to 87 and 133 to 140.
void Invalidate(Layer &l, const FrameGeometry &g, int keep) {
  const int32_t keepLo = g.vc - keep, keepHi = g.vc + l.eastKeep + g.folded;
  const int32_t lo = std::max<int32_t>(keepLo - 16, 0);
  const int32_t hi = std::min<int32_t>(keepHi + 8, kWsShadowColumns);
  for (int32_t col = lo; col < hi; col++) {
    if (col >= keepLo && col < keepHi) continue;
    for (int r = 0; r < g.spanRows; r++) Unwrite(l, col, r);
  }
}

void FoldRetain(Layer &l, const FrameGeometry &g, const Grid &live) {
  // A westKeep of 0 selects the default of 12 columns; it does not turn keeping off.
  const int keep = l.westKeep ? l.westKeep : 12;
  const int tile = g.tile;
  bool boundary = false;
  if (l.deckValid) {
    int p = l.deckScrollY & (tile - 1), q = l.scrollY & (tile - 1);
    // Detects the fine scroll wrapping past a tile edge: with 8-pixel tiles, going from scrollY 14
    // to 17 takes the offset from 6 to 1.
    boundary = (p >= tile - 3 && q < 3) || (p < 3 && q >= tile - 3);
  }
  int X = 0;
  if (l.lastValid) {
    int32_t d = (l.worldY >> g.s) - l.lastRow;
    // A jump of more than 8 rows is treated as unrelated to the last frame and leaves X at 0.
    if (d >= -8 && d <= 8) X = (int)d;
  }
  Votes v;
  v.liveMarker = Marker(live.m, g.folded, g.rows);
  if (l.deckValid && !boundary) ComputeVotes(l, g, live, &v);
  const int apply = AppliedShift(l, g, live, boundary, X, v);
  LogFrame(l, v, X, apply, boundary);
  // Columns are shifted before gaps are filled, because GapFill compares them row by row with the
  // live grid and needs both aligned.
  if (apply) ShiftKept(l, g, live, keep, apply);
  GapFill(l, g, live, keep);
  StoreViewport(l, g, live);
  Invalidate(l, g, keep);
}

void FrameLayer(Layer &l, int layer, const Ppu *ppu) {
  l.active = l.enabled;
  // Uses up the request, so a layer not enabled again goes inactive at the next frame.
  l.enabled = 0;
  if (!l.active) return;
  const uint8_t sc = ppu->bgsc[layer];
  l.wide = sc & 1;
  l.shift = (ppu->bgmode >> (4 + layer) & 1) ? 4 : 3;
  if (l.periodic) {
    l.vram = ppu->vram;
    // VRAM may have changed since the last frame, so cached periods are dropped and found again on
    // demand.
    std::memset(l.period, 0, sizeof(l.period));
  }
  if (!l.map) return;
  // The upper six bits give the map's word address and bit 0 the 64-column width: 0x51 means base
  // 0x5000, wide.
  l.vramBase = (uint16_t)((sc & 0xFC) << 8);
  // Entering retain mode changes the meaning of map rows from world rows to viewport rows, and a
  // new base means a different map; in both cases the old cells no longer fit.
  if (l.retain && (!l.lastRetain || l.vramBase != l.lastBase)) {
    ClearMapBits(l);
    l.deckValid = false;
    l.lastValid = false;
  }
  l.lastRetain = l.retain != 0;
  l.lastBase = l.vramBase;

  FrameGeometry g;
  g.s = l.shift;
  g.tile = 1 << g.s;
  // A viewport not aligned to a tile touches one more column: worldX 5 with 8-pixel tiles needs
  // 33. captureCols can raise the number, and kG caps it.
  int n = (256 >> g.s) + ((l.worldX & (g.tile - 1)) ? 1 : 0);
  n = std::max(n, l.captureCols);
  g.folded = std::min(n, kG);
  g.rows = g.s == 4 ? 16 : 29;
  g.spanRows = g.s == 4 ? 20 : 33;
  g.vc = l.worldX >> g.s;
  Grid live;
  ReadViewport(l, ppu, g, &live);
  if (l.retain) FoldRetain(l, g, live);
  else FoldSimple(l, g, live);
}

// Accepts a layer that is enabled but not yet latched, so tiles can be prefilled between
// WsShadowSetWorld and WsShadowFrame.
bool MapReady(const Layer *l) { return l && l->map && (l->active || l->enabled); }

}  // namespace

extern "C" {

void WsShadowSetWorld(int layer, int32_t x, int32_t y) {
  Layer *l = Get(layer);
  if (!l) return;
  // The map is allocated on first use; after a failure it is still null, so the next call tries
  // again.
  if (!l->map) Allocate(*l, layer);
  l->enabled = 1;
  // An unchanged x keeps the previous direction, which WsShadowOnVramWrite needs to place columns.
  if (x != l->worldX) l->direction = x > l->worldX ? 1 : -1;
  // Scroll follows the world position by default, so WsShadowSetScroll has to be called after this
  // to make them differ.
  l->worldX = l->scrollX = x;
  l->worldY = l->scrollY = y;
}

void WsShadowSetScroll(int layer, int32_t x, int32_t y) {
  if (Layer *l = Get(layer)) {
    l->scrollX = x;
    l->scrollY = y;
  }
}

void WsShadowSetPeriodicFold(int layer) {
  // periodic stays set until WsShadowReset, while enabled lasts for one frame.
  if (Layer *l = Get(layer)) l->enabled = l->periodic = 1;
}

void WsShadowSetBlankTile(int layer, uint32_t tile) {
  if (Layer *l = Get(layer)) l->blank = tile < 0x10000 ? tile + 1 : 0;
}

void WsShadowSetRetainHistory(int layer, int flag) {
  if (Layer *l = Get(layer)) l->retain = flag ? 1 : 0;
}
void WsShadowSetCaptureCols(int layer, int n) {
  if (Layer *l = Get(layer)) l->captureCols = n;
}
void WsShadowSetWestKeep(int layer, int n) {
  if (Layer *l = Get(layer)) l->westKeep = std::clamp(n, 0, 32);
}
void WsShadowSetEastKeep(int layer, int n) {
  if (Layer *l = Get(layer)) l->eastKeep = std::clamp(n, 0, 32);
}
void WsShadowSetRejectEastEcho(int layer, int flag) {
  if (Layer *l = Get(layer)) l->rejectEcho = flag ? 1 : 0;
}
void WsShadowSetRespectGameWrites(int layer, int frames) {
  // The cap of 250 keeps the limit within the range of the one-byte ages WsShadowForceTile
  // compares.
  if (Layer *l = Get(layer)) l->respect = std::clamp(frames, 0, 250);
}

// Forgets cells, history and statistics but keeps the buffers, the world position and the settings
// other than periodic.
void WsShadowReset(void) {
  for (Layer &l : s_layers) {
    ClearMapBits(l);
    l.enabled = l.active = l.periodic = 0;
    std::memset(&l.deck, 0, sizeof(l.deck));
    l.deckCols = l.deckRows = 0;
    l.deckValid = false;
    l.lastValid = false;
    l.lastRetain = false;
    l.lastBase = 0;
    std::memset(l.period, 0, sizeof(l.period));
    std::memset(l.stats, 0, sizeof(l.stats));
  }
}

void WsShadowFrame(Ppu *ppu) {
  if (!ppu) return;
  for (int layer = 0; layer < 2; layer++) FrameLayer(s_layers[layer], layer, ppu);
}

uint16_t WsShadowTile(int layer, int x, int line, int hscroll, uint32_t word, uint16_t entry) {
  Layer *lp = Get(layer);
  if (!lp || !lp->active) return entry;
  Layer &l = *lp;
  const int s = Shift(l), tile = 1 << s;
  // A tile crossing the right edge already counts as margin: 8-pixel tiles from x 249, 16-pixel
  // tiles from x 241.
  const bool outside = s == 4 ? (x < 0 || x + 16 > 256) : (x < 0 || x >= 249);
  if (!outside) return entry;
  const bool left = x < 0;
  const int32_t row = ((line - l.scrollY) & 0x3FF) + (l.retain ? (l.scrollY & (tile - 1)) : l.worldY);
  const int32_t col = x + l.worldX;
  if (l.map && row >= 0 && col >= 0) {
    int32_t c = col >> s, r = row >> s;
    if (InMap(c, r) && Written(l, c, r)) {
      l.stats[left ? kWsStatLeftHits : kWsStatRightHits]++;
      return l.map[Cell(c, r)];
    }
    l.stats[left ? kWsStatLeftMisses : kWsStatRightMisses]++;
  }
  if (!l.periodic || !l.vram) return MissEntry(l, left, entry);
  const uint32_t d = (word - l.vramBase) & 0xFFFF;
  if (d >= 2048) return MissEntry(l, left, entry);
  const int mapRow = (int)(d >> 5) & 31;
  const int m = (hscroll >> s) & 63;
  PeriodRow &pr = l.period[mapRow];
  // Lines with a different hscroll see different columns of the same map row, so a changed start
  // column forces a new search.
  if (!pr.valid || pr.start != m) {
    pr.valid = 1;
    pr.start = m;
    pr.period = FindPeriod(l, mapRow, m);
  }
  if (!pr.period) return MissEntry(l, left, entry);
  // Distance of the requested map column from the first visible one, modulo 64. Bit 5 clear means
  // it is among the 32 visible columns and needs no folding. With m 10, column 50 gives 40, and a
  // period of 8 folds it to column 10.
  const int u = (int)(((d >> 5) & 0x20) | (d & 31)) - m;
  if (!(u & 0x20)) return entry;
  l.stats[left ? kWsStatLeftPeriodHits : kWsStatRightPeriodHits]++;
  return RowEntry(l, mapRow, m + (u & 63) % pr.period);
}

int WsShadowLayerActive(int layer) {
  const Layer *l = Get(layer);
  if (!l || !l->active) return 0;
  return l->periodic ? 1 : (l->map != nullptr);
}

int32_t WsShadowWorldX(int layer) { return Get(layer) ? Get(layer)->worldX : 0; }
int32_t WsShadowWorldY(int layer) { return Get(layer) ? Get(layer)->worldY : 0; }
int32_t WsShadowScrollX(int layer) { return Get(layer) ? Get(layer)->scrollX : 0; }
int32_t WsShadowScrollY(int layer) { return Get(layer) ? Get(layer)->scrollY : 0; }
// Returns the vertical origin that fits the mode: scroll position in retain mode, world position
// otherwise.
int32_t WsShadowPresentWorldY(int layer) {
  const Layer *l = Get(layer);
  if (!l) return 0;
  return l->retain ? l->scrollY : l->worldY;
}

bool WsShadowWatchesVram(void) {
  for (const Layer &l : s_layers)
    if (l.active && l.map) return true;
  return false;
}

void WsShadowOnVramWrite(uint16_t word_address, uint16_t word) {
  for (Layer &l : s_layers) {
    if (!l.active || !l.map) continue;
    // The subtraction wraps to 16 bits, so addresses below the base become large offsets and fail
    // the range checks.
    const uint32_t d = (uint32_t)(word_address - l.vramBase) & 0xFFFF;
    const int s = Shift(l);
    // Index of the 32-column world page holding the viewport's left edge; its parity tells which
    // of the two screens that page occupies.
    const int32_t e = l.worldX >> (s + 5);
    int32_t col, r;
    if (l.wide) {
      if (d >= 2048) continue;
      const int32_t c = d & 31, screen = (d >> 10) & 1;
      r = (d >> 5) & 31;
      // The other screen is taken as the next page in the direction of travel. At worldX 600 with
      // 8-pixel tiles e is 2, so column 4 of screen 1 becomes 100 going right or 36 going left.
      if (screen == (e & 1)) col = c + 32 * e;
      else if (l.direction < 0) col = c + 32 * (e - 1);
      else col = c + 32 * (e + 1);
    } else {
      // One screen holds the viewport's columns, and a game uploads the
      // column about to scroll in, one screen ahead of the one it replaces:
      // a map column is the congruent world column within the 32 columns
      // ending one past the viewport's edge in the direction of travel.
      if (d >= 1024) continue;
      const int32_t vc = l.worldX >> s;
      const int32_t first = l.direction < 0 ? vc - 1 : vc + 1;
      // With vc 100 and travel to the right, first is 101: map column 5 gives 101 and map column 4
      // gives 132.
      col = first + (((int32_t)(d & 31) - first) & 31);
      r = (int32_t)(d >> 5);
    }
    const int32_t w = l.worldY >> s;
    // Takes the row congruent to r among the 32 starting at w: w 77 and r 2 give 98.
    const int32_t row = w + ((r - w) & 31);
    if (!InMap(col, row)) continue;
    Store(l, col, row, word);
    if (l.respect) l.stamps[Cell(col, row)] = FrameByte();
  }
}

int WsShadowLookupWorldTile(int layer, int column, int row, uint16_t *out) {
  const Layer *l = Get(layer);
  if (!l || !l->map || !InMap(column, row) || !Written(*l, column, row)) return 0;
  if (out) *out = l->map[Cell(column, row)];
  return 1;
}

int WsShadowDebugCell(int layer, int column, int row, uint16_t *out) {
  const Layer *l = Get(layer);
  if (!l || !l->map || !InMap(column, row) || !Written(*l, column, row)) return 0;
  if (out) *out = l->map[Cell(column, row)];
  // 2 means prefilled and still replaceable, 1 stored for good, 0 nothing there.
  return Bit(l->provisional, Cell(column, row)) ? 2 : 1;
}

void WsShadowPrefillTile(int layer, int column, int row, uint16_t entry) {
  Layer *l = Get(layer);
  if (!l || l->retain || !MapReady(l)) return;
  if (!InMap(column, row)) {
    l->stats[kWsStatPrefilled]++;
    return;
  }
  const int i = Cell(column, row);
  // Prefill claims only unwritten cells or revises its own earlier guess; cells set through Store
  // are left alone.
  if (!Bit(l->written, i)) {
    l->map[i] = entry;
    SetBit(l->written, i);
    SetBit(l->provisional, i);
    l->stats[kWsStatPrefilled]++;
  } else if (l->map[i] != entry && Bit(l->provisional, i)) {
    l->map[i] = entry;
    l->stats[kWsStatPrefillReplaced]++;
  }
}

void WsShadowForceTile(int layer, int column, int row, uint16_t entry) {
  Layer *l = Get(layer);
  if (!l || l->retain || !MapReady(l) || !InMap(column, row)) return;
  const int i = Cell(column, row);
  // Byte subtraction keeps the age right across the wrap: a stamp of 250 seen at frame byte 4 is
  // 10 frames old, and the forced tile is dropped if respect is 10 or more.
  if (l->respect && l->stamps[i] && (uint8_t)(FrameByte() - l->stamps[i]) <= l->respect) return;
  Store(*l, column, row, entry);
}

// Accepts only retain-mode cells left of the viewport; row counts from the viewport's top and is
// limited to the rows that mode folds.
static bool WestViewportCell(const Layer *l, int column, int row) {
  if (!l || !l->retain || !l->map || !InMap(column, row)) return false;
  const int s = Shift(*l);
  return column < (l->worldX >> s) && row < (s == 4 ? 16 : 29);
}

void WsShadowForceWestViewportTile(int layer, int column, int row, uint16_t entry) {
  Layer *l = Get(layer);
  if (WestViewportCell(l, column, row)) Store(*l, column, row, entry);
}

void WsShadowPrefillWestViewportTile(int layer, int column, int row, uint16_t entry) {
  Layer *l = Get(layer);
  // Uses Store, so the cell is not provisional and a second prefill has no effect until the cell
  // is unwritten.
  if (WestViewportCell(l, column, row) && !Written(*l, column, row)) Store(*l, column, row, entry);
}

void WsShadowInvalidateTile(int layer, int column, int row) {
  Layer *l = Get(layer);
  if (l && l->map && InMap(column, row)) Unwrite(*l, column, row);
}

void WsShadowGetMarginStats(int layer, uint64_t *out) {
  if (!out) return;
  const Layer *l = Get(layer);
  // out needs room for kWsStatCount values; an invalid layer yields zeros.
  for (int i = 0; i < kWsStatCount; i++) out[i] = l ? l->stats[i] : 0;
}

void WsShadowExtendEdges(int) {}
void WsShadowExtendSolidEdges(int) {}
void WsShadowContinueSeam(int) {}

// Compares two grids over the world columns they share, with live row k set against deck row k +
// dy. Equal occupied entries earn 2 and differing ones 1, while a cell occupied on one side only
// adds to the count alone. Returns -1 when the overlap is too small to judge.
int ScoreLiveViewportDy(const uint16_t *deck_entries, const uint8_t *deck_mask, int deck_cols, int deck_rows,
                        int32_t deck_world_col, const uint16_t *live_entries, const uint8_t *live_mask, int live_cols,
                        int live_rows, int32_t live_world_col, int dy, int *out_count) {
  if (out_count) *out_count = 0;
  if (deck_rows <= 0 || deck_cols <= 0 || live_cols <= 0) return -1;
  deck_cols = std::min(deck_cols, kG);
  live_cols = std::min(live_cols, kG);
  deck_rows = std::min(deck_rows, kG);
  live_rows = std::min(live_rows, kG);
  const int32_t lo = std::max(deck_world_col, live_world_col);
  const int32_t hi = std::min(deck_world_col + deck_cols, live_world_col + live_cols);
  // Fewer than 4 shared columns cannot be scored.
  if (hi - lo < 4) return -1;
  int score = 0, count = 0;
  for (int32_t w = lo; w < hi; w++) {
    const int dc = (int)(w - deck_world_col), lc = (int)(w - live_world_col);
    for (int k = 0; k < live_rows; k++) {
      const int dk = k + dy;
      if (dk < 0 || dk >= deck_rows) continue;
      const bool dOcc = deck_mask[dk * kG + dc] != 0, lOcc = live_mask[k * kG + lc] != 0;
      if (dOcc) {
        count++;
        if (lOcc) score += deck_entries[dk * kG + dc] == live_entries[k * kG + lc] ? 2 : 1;
      } else if (lOcc) {
        count++;
      }
    }
  }
  if (out_count) *out_count = count;
  // At least 16 occupied positions are required: 10 equal, 3 differing and 3 one-sided make a
  // count of 16 and a score of 23.
  return count > 15 ? score : -1;
}

}  // extern "C"
