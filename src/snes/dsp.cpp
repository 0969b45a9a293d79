#include "snes/dsp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio_trace.h"
#include "runtime/saveload_stream.h"
#include "snes/dsp_shadow.h"

namespace {

bool s_shortcuts = true;  // dsp_set_shortcuts_for_tests

// Envelope and noise periods in output frames for the 32 rate codes
// (0 never steps; 31 steps every frame).
constexpr uint16_t rateValues[32] = {
    0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

// The shared rate counter's range (a multiple of every period) and the
// offset each rate adds before the period test: rates 1, 4, 7, ... use 0,
// 2, 5, 8, ... 1040 and 3, 6, 9, ... 536; rates 30 and 31 use 0.
constexpr uint16_t kRateCounterRange = 2048 * 5 * 3;
struct RateOffsets {
  uint16_t by_period[2049];
  constexpr RateOffsets() : by_period() {
    for (int r = 1; r < 32; r++) {
      const int k = (r - 1) % 3;
      by_period[rateValues[r]] = r >= 30 ? 0 : k == 0 ? 0 : k == 1 ? 1040 : 536;
    }
  }
};
constexpr RateOffsets kRateOffsets;

// Whether a step of `period` frames (0: never) comes in this frame.
inline bool rate_fires(const Dsp *d, uint16_t period) {
  if (period == 0 || period > 2048) return false;
  return (d->rateCounter + kRateOffsets.by_period[period]) % period == 0;
}

// The S-DSP's gaussian interpolation table as the console holds it: 512
// weights in 11-bit fixed point, rising from 0 two samples away (entry 0)
// to 1305 on the sample (entry 511). The four weights one fraction i uses
// (i, 255 - i, 256 + i, 511 - i) sum to 2047-2049.
const int16_t gaussValues[512] = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
       2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
       6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
      11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
      18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
      28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
      58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
      78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
     104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
     134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
     171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
     212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
     260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
     314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
     374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
     439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
     508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
     582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
     659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
     737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
     816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
     894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
     969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// The four weights one fraction uses, side by side in the order of the
// samples they weigh (oldest first), so an interpolation reads one entry.
struct GaussByFraction {
  int16_t w[256][4];
  GaussByFraction() {
    const int16_t *g = gaussValues;
    for (int f = 0; f < 256; f++) {
      w[f][0] = g[255 - f];
      w[f][1] = g[511 - f];
      w[f][2] = g[256 + f];
      w[f][3] = g[f];
    }
  }
};
const GaussByFraction s_gauss_by_fraction;

inline int clamp16(int v) { return std::min(std::max(v, -32768), 32767); }
inline int wrap16(int v) { return int16_t(uint16_t(v)); }

inline uint16_t read_word(const Dsp *d, uint16_t adr) {
  return uint16_t(d->ram[adr] | (d->ram[uint16_t(adr + 1)] << 8));
}

// One BRR nibble through the block's shift and prediction filter; p1 and
// p2 are the two previous samples and move on by one.
template <int Filter>
inline int decode_nibble(int nibble, int shift, int &p1, int &p2) {
  const int n = (nibble ^ 8) - 8;  // sign-extend the nibble
  int x = shift <= 12 ? ((n << shift) >> 1) : (n < 0 ? -2048 : 0);
  if (Filter == 1) x += p1 + ((-p1) >> 4);
  if (Filter == 2) x += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
  if (Filter == 3) x += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
  x = clamp16(x);
  x = int16_t(uint16_t(x * 2)) / 2;  // keep 15 bits
  p2 = p1;
  p1 = x;
  return x;
}

// The 16 samples of the block's eight data bytes at adr (advanced past them).
template <int Filter>
inline void decode_samples(const uint8_t *ram, uint16_t &adr, int shift, int &p1, int &p2, int16_t *out) {
  for (int i = 0; i < 16; i += 2) {
    const uint8_t byte = ram[adr];
    adr++;
    out[i] = int16_t(decode_nibble<Filter>(byte >> 4, shift, p1, p2));
    out[i + 1] = int16_t(decode_nibble<Filter>(byte & 15, shift, p1, p2));
  }
}

void decode_block(Dsp *d, int v) {
  DspVoice &V = d->voice[v];
  V.decodeBuffer[0] = V.decodeBuffer[16];
  V.decodeBuffer[1] = V.decodeBuffer[17];
  V.decodeBuffer[2] = V.decodeBuffer[18];
  uint16_t adr;
  if (V.lastFlags & 1) {
    adr = read_word(d, uint16_t(d->dirBase + V.srcn * 4 + 2));
    if (V.lastFlags == 1) {
      V.envState = kDspEnvRelease;
      V.envelope = 0;
    }
    d->regs[0x7C] |= uint8_t(1 << v);
  } else {
    adr = V.brrAddress;
  }
  const uint8_t header = d->ram[adr];
  adr++;
  V.lastFlags = header & 3;
  const int shift = header >> 4;
  int p1 = V.prev1, p2 = V.prev2;
  int16_t *out = &V.decodeBuffer[3];
  switch ((header >> 2) & 3) {
    case 0: decode_samples<0>(d->ram, adr, shift, p1, p2, out); break;
    case 1: decode_samples<1>(d->ram, adr, shift, p1, p2, out); break;
    case 2: decode_samples<2>(d->ram, adr, shift, p1, p2, out); break;
    default: decode_samples<3>(d->ram, adr, shift, p1, p2, out); break;
  }
  V.prev1 = int16_t(p1);
  V.prev2 = int16_t(p2);
  V.brrAddress = adr;
}

inline int interpolate(const Dsp *d, int v, int index, int f) {
  const int16_t *w = s_gauss_by_fraction.w[f];
  const int16_t *s = &d->voice[v].decodeBuffer[index];
  int a = ((w[0] * s[0]) >> 10) + ((w[1] * s[1]) >> 10) + ((w[2] * s[2]) >> 10);
  a = wrap16(a);
  const int r = clamp16(a + ((w[3] * s[3]) >> 10));
  return r >> 1;
}

inline void adsr_transitions(DspVoice &V) {
  if (V.envState == kDspEnvAttack && V.envelope >= 0x7E0) V.envState = kDspEnvDecay;
  if (V.envState == kDspEnvDecay && V.envelope < V.sustainLevel) V.envState = kDspEnvSustain;
}

inline int exp_step(int env) { return ((env - 1) >> 8) + 1; }

// Frames a voice stays silent after its key-on, its envelope held at 0 and
// its pitch not added, while the first BRR block is made ready.
constexpr uint8_t kKeyOnDelay = 5;

// Envelope of one frame. The caller derives the output from the new
// envelope (envelope x sample >> 11, so 0 whenever the envelope is 0).
void envelope(Dsp *d, int v) {
  DspVoice &V = d->voice[v];
  if (d->softReset) {
    V.envState = kDspEnvRelease;
    V.envelope = 0;
    return;
  }
  int env = V.envelope;
  if (V.envState == kDspEnvRelease) {
    env -= 8;
    if (env < 0) env = 0;
  } else if (!V.useGain) {
    const uint16_t rate = V.envState == kDspEnvAttack  ? V.attackRate
                          : V.envState == kDspEnvDecay ? V.decayRate
                                                       : V.sustainRate;
    if (rate_fires(d, rate)) {
      if (V.envState == kDspEnvAttack) {
        env += rate == 1 ? 1024 : 32;
        if (env > 0x7FF) env = 0x7FF;
        if (env >= 0x7E0) V.envState = kDspEnvDecay;
      } else if (V.envState == kDspEnvDecay) {
        env -= exp_step(env);
        if (env < V.sustainLevel) V.envState = kDspEnvSustain;
      } else {
        env -= exp_step(env);
      }
      if (env < 0) env = 0;
    }
  } else if (V.directGain) {
    env = V.gainValue;
  } else if (rate_fires(d, V.gainRate)) {
    switch (V.gainMode & 3) {
      case 0:
        env -= 32;
        if (env < 0) env = 0;
        break;
      case 1:
        env -= exp_step(env);
        if (env < 0) env = 0;
        break;
      case 2:
        env += 32;
        if (env > 0x7FF) env = 0x7FF;
        break;
      default:
        env += env <= 0x5FF ? 32 : 8;
        if (env > 0x7FF) env = 0x7FF;
        break;
    }
    V.envelope = uint16_t(env);
    adsr_transitions(V);
  }
  V.envelope = uint16_t(env);
}

inline void trace_consume(uint32_t before, uint32_t n, uint32_t left) {
  audio_trace_on_consume(before, n, left);
}

}  // namespace

const int16_t *dsp_gaussTable(void) { return gaussValues; }
const uint16_t *dsp_rateTable(void) { return rateValues; }

Dsp *dsp_init(uint8_t *ram) {
  Dsp *d = static_cast<Dsp *>(calloc(1, sizeof(Dsp)));
  if (!d) abort();
  d->ram = ram;
  d->shadow = dsp_shadow_create();
  return d;
}

void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp);
}

// A voice's envelope registers: ADSR1 (bit 7 clear: GAIN mode), ADSR2 and
// GAIN (bit 7 clear: direct value).
static void write_adsr1(DspVoice &V, uint8_t val) {
  V.attackRate = rateValues[(val & 15) * 2 + 1];
  V.decayRate = rateValues[((val >> 4) & 7) * 2 + 16];
  V.useGain = (val & 0x80) ? 0 : 1;
}

static void write_adsr2(DspVoice &V, uint8_t val) {
  V.sustainRate = rateValues[val & 31];
  V.sustainLevel = uint16_t(((val >> 5) + 1) * 256);
}

static void write_gain(DspVoice &V, uint8_t val) {
  V.directGain = (val & 0x80) ? 0 : 1;
  if (!(val & 0x80)) {
    V.gainValue = uint16_t(val * 16);
  } else {
    V.gainMode = (val >> 5) & 3;
    V.gainRate = rateValues[val & 31];
  }
}

void dsp_reset(Dsp *d) {
  d->voicesParked = 0;
  memset(d->regs, 0, sizeof(d->regs));
  d->regs[0x7C] = 0xFF;
  d->regs[0x6C] = 0xE0;  // FLG: soft reset, mute, echo writes off
  memset(d->voice, 0, sizeof(d->voice));
  // Each voice's envelope as its zeroed registers say: GAIN mode (ADSR1
  // bit 7 clear) with a direct GAIN of 0, so a program that writes only
  // GAIN hears its voice.
  for (DspVoice &V : d->voice) {
    V.envState = kDspEnvRelease;  // where the soft reset holds every voice
    write_adsr1(V, 0);
    write_adsr2(V, 0);
    write_gain(V, 0);
  }
  d->dirBase = 0;
  d->phase = 0;
  d->mute = 1;
  d->softReset = 1;
  d->mainVolL = d->mainVolR = 0;
  d->noise = int16_t(uint16_t(0xC000));
  d->noiseRate = 0;
  d->rateCounter = 0;
  d->echoWrite = 0;
  d->echoVolL = d->echoVolR = 0;
  d->echoFeedback = 0;
  d->echoBase = 0;
  d->echoLength = 1;
  d->echoRemaining = 1;
  d->echoIndex = 0;
  d->firIndex = 0;
  memset(d->fir, 0, sizeof(d->fir));
  memset(d->firHistoryL, 0, sizeof(d->firHistoryL));
  memset(d->firHistoryR, 0, sizeof(d->firHistoryR));
  memset(d->ring, 0, sizeof(d->ring));
  d->ringWrite = d->ringRead = 0;
}

uint8_t dsp_read(Dsp *d, uint8_t adr) { return d->regs[adr & 0x7F]; }

void dsp_write(Dsp *d, uint8_t adr, uint8_t val) {
  adr &= 0x7F;
  d->voicesParked = 0;
  audio_trace_on_reg_write(adr, val);
  const int v = adr >> 4;
  DspVoice &V = d->voice[v];
  switch (adr & 15) {
    case 0x0: V.volL = int8_t(val); break;
    case 0x1: V.volR = int8_t(val); break;
    case 0x2: V.pitch = uint16_t((V.pitch & 0x3F00) | val); break;
    case 0x3: V.pitch = uint16_t(((V.pitch & 0xFF) | (val << 8)) & 0x3FFF); break;
    case 0x4: V.srcn = val; break;
    case 0x5: write_adsr1(V, val); break;
    case 0x6: write_adsr2(V, val); break;
    case 0x7: write_gain(V, val); break;
    case 0xC:
      switch (v) {
        case 0: d->mainVolL = int8_t(val); break;
        case 1: d->mainVolR = int8_t(val); break;
        case 2: d->echoVolL = int8_t(val); break;
        case 3: d->echoVolR = int8_t(val); break;
        case 4:
          for (int i = 0; i < 8; i++) d->voice[i].keyOn = (val >> i) & 1;
          break;
        case 5:
          for (int i = 0; i < 8; i++) d->voice[i].keyOff = (val >> i) & 1;
          break;
        case 6:
          d->softReset = (val >> 7) & 1;
          d->mute = (val >> 6) & 1;
          d->echoWrite = (val & 0x20) ? 0 : 1;
          d->noiseRate = rateValues[val & 31];
          break;
        default:  // $7C ENDX: any write clears it
          d->regs[0x7C] = 0;
          return;
      }
      break;
    case 0xD:
      switch (v) {
        case 0: d->echoFeedback = int8_t(val); break;
        case 2:
          for (int i = 0; i < 8; i++) d->voice[i].pitchMod = (val >> i) & 1;
          break;
        case 3:
          for (int i = 0; i < 8; i++) d->voice[i].noiseOn = (val >> i) & 1;
          break;
        case 4:
          for (int i = 0; i < 8; i++) d->voice[i].echoOn = (val >> i) & 1;
          break;
        case 5: d->dirBase = uint16_t(val << 8); break;
        case 6: d->echoBase = uint16_t(val << 8); break;
        case 7: {
          const uint16_t len = uint16_t((val & 15) * 512);
          d->echoLength = len ? len : 1;
          break;
        }
        default: break;
      }
      break;
    case 0xF: d->fir[v] = int8_t(val); break;
    default: break;  // ENVX, OUTX, $xA, $xB, $xE: stored only
  }
  d->regs[adr] = val;
}

int16_t dsp_getSample(Dsp *d, int voice, int index, int fraction) {
  return int16_t(interpolate(d, voice & 7, index & 15, fraction & 255));
}

void dsp_set_shortcuts_for_tests(bool on) { s_shortcuts = on; }

namespace {

// A voice at pitch 0 (modulated or not, its step is 0: no BRR block, the
// counter stays), released to envelope 0 and not keyed on: a frame leaves
// it as it is, apart from its output, ENVX and OUTX, which are 0.
inline bool voice_parked(const DspVoice &V) {
  return V.pitch == 0 && V.envelope == 0 && V.envState == kDspEnvRelease && !V.keyOn;
}

inline void silence_voice(Dsp *d, int v) {
  d->voice[v].output = 0;
  d->regs[(v << 4) | 8] = 0;
  d->regs[(v << 4) | 9] = 0;
}

struct VoiceMix {
  int sumL, sumR, echoL, echoR;
};

// The voices of one frame with their mixes (the main and the echo's). A
// frame whose voices are all parked marks them so (Dsp::voicesParked).
inline VoiceMix mix_voices(Dsp *d) {
  int sumL = 0, sumR = 0, echoL = 0, echoR = 0;
  const bool key_phase = d->phase == 1;  // key-on and key-off every second frame
  bool sounding = false;
  for (int v = 0; v < 8; v++) {
    DspVoice &V = d->voice[v];
    if (voice_parked(V) && s_shortcuts) {
      silence_voice(d, v);
      continue;
    }
    sounding = true;
    // 1. Pitch, with modulation by the previous voice's output; none is
    // added while a key-on's delay runs.
    int p = V.konDelay ? 0 : V.pitch;
    if (V.pitchMod && v >= 1 && !V.konDelay) {
      p = ((((int)d->voice[v - 1].output >> 4) + 0x400) * V.pitch) >> 10;
      p &= 0xFFFF;
      if (p > 0x3FFF) p = 0x3FFF;
    }
    // 2-3. A new BRR block when the counter wraps.
    if (V.pitchCounter + p > 0xFFFF) decode_block(d, v);
    V.pitchCounter = uint16_t(V.pitchCounter + p);
    const bool keying = key_phase && V.keyOn && !V.keyOff;
    // A released voice whose envelope has reached 0 stays silent until a
    // key-on: its output, ENVX and OUTX are 0 and it adds nothing to the
    // mixes. Its samples are still decoded above (ENDX, filter history).
    if (V.envelope == 0 && V.envState == kDspEnvRelease && !keying) {
      silence_voice(d, v);
      continue;
    }
    // 4. The sample. It only matters when the envelope ends up non-zero,
    // so a silent voice skips the interpolation; a key-on clears the
    // decode buffer, so on a key-on frame the sample is taken first.
    int s = 0;
    bool have_sample = false;
    if (V.noiseOn) {
      s = d->noise;
      have_sample = true;
    } else if (keying) {
      s = interpolate(d, v, V.pitchCounter >> 12, (V.pitchCounter >> 4) & 255);
      have_sample = true;
    }
    // 5. Key-off and key-on. A key-on clears the voice's ENDX bit, decodes
    // the sample's first block and starts the delay; the first audible
    // frame reads the block's first four samples.
    if (key_phase) {
      if (V.keyOff) {
        V.envState = kDspEnvRelease;
      } else if (V.keyOn) {
        V.keyOn = 0;
        V.lastFlags = 0;
        V.brrAddress = read_word(d, uint16_t(d->dirBase + V.srcn * 4));
        memset(V.decodeBuffer, 0, sizeof(V.decodeBuffer));
        decode_block(d, v);
        V.pitchCounter = 0x3000;
        V.envelope = 0;
        V.envState = kDspEnvAttack;
        V.konDelay = kKeyOnDelay + 1;
        d->regs[0x7C] &= uint8_t(~(1 << v));
      }
    }
    // 6. Envelope and output; silent through a key-on's delay (which the
    // soft reset ends with the voice).
    if (d->softReset) V.konDelay = 0;
    if (V.konDelay) {
      V.konDelay--;
      V.envelope = 0;
      silence_voice(d, v);
      continue;
    }
    envelope(d, v);
    if (V.envelope == 0) {
      V.output = 0;
    } else {
      if (!have_sample) s = interpolate(d, v, V.pitchCounter >> 12, (V.pitchCounter >> 4) & 255);
      V.output = int16_t((V.envelope * s) >> 11);
    }
    d->regs[(v << 4) | 8] = uint8_t(V.envelope >> 4);
    d->regs[(v << 4) | 9] = uint8_t(V.output >> 7);
    // 7. Mixes.
    const int l = (V.volL * V.output) >> 6;
    const int r = (V.volR * V.output) >> 6;
    sumL = clamp16(sumL + l);
    sumR = clamp16(sumR + r);
    if (V.echoOn) {
      echoL = clamp16(echoL + l);
      echoR = clamp16(echoR + r);
    }
  }
  if (!sounding) d->voicesParked = 1;
  return {sumL, sumR, echoL, echoR};
}

struct FirOutput {
  int left, right;
};

// The FIR over the history whose newest entry is `fi` (out of line: a
// frame with all taps 0 skips it).
__attribute__((noinline)) FirOutput fir_output(const Dsp *d, int fi) {
  int tL = 0, tR = 0;
  for (int k = 0; k < 7; k++) {
    const int h = (fi + k + 1) & 7;
    tL += (d->firHistoryL[h] * d->fir[k]) >> 6;
    tR += (d->firHistoryR[h] * d->fir[k]) >> 6;
  }
  tL = wrap16(tL);
  tR = wrap16(tR);
  return {clamp16(tL + wrap16((d->firHistoryL[fi] * d->fir[7]) >> 6)) & ~1,
          clamp16(tR + wrap16((d->firHistoryR[fi] * d->fir[7]) >> 6)) & ~1};
}

}  // namespace

void dsp_cycle(Dsp *d) {
  // Voices parked and silenced by an earlier frame, with nothing changed
  // since, have nothing to do.
  const VoiceMix mix = d->voicesParked && s_shortcuts ? VoiceMix{0, 0, 0, 0} : mix_voices(d);
  const int sumL = mix.sumL, sumR = mix.sumR, echoL = mix.echoL, echoR = mix.echoR;
  // Master volume.
  int L = (d->mainVolL * sumL) >> 7;
  int R = (d->mainVolR * sumR) >> 7;
  if (L > 0x7FFF) L = 0x7FFF;
  if (R > 0x7FFF) R = 0x7FFF;
  if (d->shadow) {
    int shadowL = L, shadowR = R;
    dsp_shadow_process(d->shadow, d, L, R, &shadowL, &shadowR);
    L = shadowL;
    R = shadowR;
  }

  // Echo read into the FIR history. The entry's four bytes never wrap
  // round the 64 KiB: the base is a page and the entries are 4 bytes.
  uint8_t *echo = d->ram + uint16_t(d->echoBase + d->echoIndex * 4);
  const int fi = d->firIndex & 7;
  d->firHistoryL[fi] = int16_t(int16_t(uint16_t(echo[0] | (echo[1] << 8))) >> 1);
  d->firHistoryR[fi] = int16_t(int16_t(uint16_t(echo[2] | (echo[3] << 8))) >> 1);
  // FIR: FIR0 weighs the oldest entry, FIR7 the newest. With all eight
  // coefficients 0 every term is 0 and so is the filter's output.
  uint64_t firTaps;
  memcpy(&firTaps, d->fir, sizeof(firTaps));
  int fL = 0, fR = 0;
  if (firTaps != 0 || !s_shortcuts) {
    const FirOutput f = fir_output(d, fi);
    fL = f.left;
    fR = f.right;
  }
  // Echo write.
  if (d->echoWrite) {
    const int wL = clamp16(echoL + ((fL * d->echoFeedback) >> 7)) & 0xFFFE;
    const int wR = clamp16(echoR + ((fR * d->echoFeedback) >> 7)) & 0xFFFE;
    echo[0] = uint8_t(wL);
    echo[1] = uint8_t(wL >> 8);
    echo[2] = uint8_t(wR);
    echo[3] = uint8_t(wR >> 8);
  }
  d->echoIndex++;
  d->echoRemaining--;
  d->firIndex = uint8_t((fi + 1) & 7);
  if (d->echoRemaining == 0) {
    d->echoIndex = 0;
    d->echoRemaining = d->echoLength;
  }
  // Output.
  if (d->mute) {
    L = R = 0;
  } else {
    L = clamp16(L + ((fL * d->echoVolL) >> 7));
    R = clamp16(R + ((fR * d->echoVolR) >> 7));
  }
  // The rate counter moves on after the voices' envelopes; the noise reads
  // it after the move. Noise: one step of the 15-bit shift register when
  // its rate comes.
  d->rateCounter = d->rateCounter ? uint16_t(d->rateCounter - 1) : uint16_t(kRateCounterRange - 1);
  if (rate_fires(d, d->noiseRate)) {
    const int old = d->noise & 0x7FFF;
    const int bit = (old ^ (old >> 1)) & 1;
    const int nv = (old >> 1) | (bit << 14);
    d->noise = int16_t(uint16_t(nv << 1)) >> 1;
  }
  // Ring: a frame is dropped while 8192 frames are unread.
  const bool dropped = d->ringWrite - d->ringRead > kDspRingFrames - 1;
  if (!dropped) {
    DspFrame &f = d->ring[d->ringWrite & (kDspRingFrames - 1)];
    f.left = int16_t(L);
    f.right = int16_t(R);
    d->ringWrite++;
  }
  audio_trace_on_sample(int16_t(L), int16_t(R), dropped ? 1 : 0, d->ringWrite - d->ringRead);
  d->phase ^= 1;
}

// ---------------------------------------------------------------------------
// Output ring

uint32_t dsp_available(const Dsp *d) { return d->ringWrite - d->ringRead; }

void dsp_peek(const Dsp *d, uint32_t offset, int16_t *left, int16_t *right) {
  const DspFrame &f = d->ring[(d->ringRead + offset) & (kDspRingFrames - 1)];
  *left = f.left;
  *right = f.right;
}

void dsp_advance(Dsp *d, uint32_t count) {
  const uint32_t avail = dsp_available(d);
  const uint32_t n = count < avail ? count : avail;
  if (n == 0) return;
  const uint32_t before = d->ringRead;
  d->ringRead += n;
  trace_consume(before, n, avail - n);
}

int dsp_getSamples(Dsp *d, int16_t *out, int count) {
  if (count <= 0) return 0;
  const uint32_t avail = dsp_available(d);
  const uint32_t n = uint32_t(count) < avail ? uint32_t(count) : avail;
  for (uint32_t i = 0; i < n; i++) {
    const DspFrame &f = d->ring[(d->ringRead + i) & (kDspRingFrames - 1)];
    out[2 * i] = f.left;
    out[2 * i + 1] = f.right;
  }
  if (n) {
    const uint32_t before = d->ringRead;
    d->ringRead += n;
    trace_consume(before, n, avail - n);
  }
  return int(n);
}

uint32_t dsp_trimSamples(Dsp *d, uint32_t keep) {
  const uint32_t avail = dsp_available(d);
  if (avail <= keep) return 0;
  const uint32_t drop = avail - keep;
  d->ringRead += drop;
  return drop;
}

namespace {
inline void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Keeps the cursors describing at most one ring of unread frames.
void clamp_cursors(Dsp *d) {
  if (d->ringWrite - d->ringRead > kDspRingFrames) d->ringRead = d->ringWrite - kDspRingFrames;
}
}  // namespace

void dsp_output_ring_save(const Dsp *d, uint8_t *buffer) {
  if (!d || !buffer) return;
  for (uint32_t i = 0; i < kDspRingFrames; i++) {
    const DspFrame &f = d->ring[i];
    buffer[4 * i] = uint8_t(f.left);
    buffer[4 * i + 1] = uint8_t(uint16_t(f.left) >> 8);
    buffer[4 * i + 2] = uint8_t(f.right);
    buffer[4 * i + 3] = uint8_t(uint16_t(f.right) >> 8);
  }
  put32(buffer + 32768, d->ringWrite);
  put32(buffer + 32772, d->ringRead);
}

void dsp_output_ring_restore(Dsp *d, const uint8_t *buffer) {
  if (!d || !buffer) return;
  for (uint32_t i = 0; i < kDspRingFrames; i++) {
    DspFrame &f = d->ring[i];
    f.left = int16_t(uint16_t(buffer[4 * i] | (buffer[4 * i + 1] << 8)));
    f.right = int16_t(uint16_t(buffer[4 * i + 2] | (buffer[4 * i + 3] << 8)));
  }
  d->ringWrite = get32(buffer + 32768);
  d->ringRead = get32(buffer + 32772);
  clamp_cursors(d);
}

uint32_t dsp_output_ring_write(const Dsp *d) { return d ? d->ringWrite : 0; }

void dsp_output_ring_set_write(Dsp *d, uint32_t position) {
  if (!d) return;
  const int32_t ahead = int32_t(position - d->ringRead);
  if (ahead < 0) {
    d->ringWrite = d->ringRead;
  } else if (uint32_t(ahead) > kDspRingFrames) {
    d->ringWrite = d->ringRead + kDspRingFrames;  // never more than one ring
  } else {
    d->ringWrite = position;
  }
}

// ---------------------------------------------------------------------------
// Snapshot

namespace {

void voice_saveload(DspVoice &V, SaveLoadStream *ss) {
  saveload_u16(ss, &V.pitch);
  saveload_u16(ss, &V.pitchCounter);
  saveload_u8(ss, &V.pitchMod);
  saveload_u8(ss, &V.reserved5);
  for (auto &s : V.decodeBuffer) saveload_i16(ss, &s);
  saveload_u8(ss, &V.srcn);
  saveload_u8(ss, &V.reserved45);
  saveload_u16(ss, &V.brrAddress);
  saveload_u8(ss, &V.lastFlags);
  saveload_u8(ss, &V.reserved49);
  saveload_i16(ss, &V.prev1);
  saveload_i16(ss, &V.prev2);
  saveload_u8(ss, &V.noiseOn);
  saveload_u8(ss, &V.reserved55);
  saveload_u16(ss, &V.attackRate);
  saveload_u16(ss, &V.decayRate);
  saveload_u16(ss, &V.sustainRate);
  saveload_u16(ss, &V.gainRate);
  saveload_u16(ss, &V.reserved64);
  saveload_u8(ss, &V.envState);
  saveload_u8(ss, &V.konDelay);
  saveload_u16(ss, &V.sustainLevel);
  saveload_u8(ss, &V.useGain);
  saveload_u8(ss, &V.gainMode);
  saveload_u8(ss, &V.directGain);
  saveload_u8(ss, &V.reserved73);
  saveload_u16(ss, &V.gainValue);
  saveload_u16(ss, &V.envelope);
  saveload_u8(ss, &V.keyOn);
  saveload_u8(ss, &V.keyOff);
  saveload_i16(ss, &V.output);
  saveload_i8(ss, &V.volL);
  saveload_i8(ss, &V.volR);
  saveload_u8(ss, &V.echoOn);
  saveload_u8(ss, &V.reserved85);
}

// Repairs fields that no running S-DSP can hold; returns how many were out
// of range.
int voice_validate(DspVoice &V) {
  int bad = 0;
  if (V.pitch > 0x3FFF) bad++, V.pitch &= 0x3FFF;
  V.pitchMod = V.pitchMod ? 1 : 0;
  // Decoded samples are 15-bit values.
  for (auto &s : V.decodeBuffer) s = int16_t(int16_t(uint16_t(s) << 1) >> 1);
  if (V.lastFlags > 3) bad++, V.lastFlags &= 3;
  V.noiseOn = V.noiseOn ? 1 : 0;
  if (V.envState != kDspEnvAttack && V.envState != kDspEnvDecay && V.envState != kDspEnvSustain &&
      V.envState != kDspEnvRelease)
    bad++, V.envState = kDspEnvRelease;
  V.useGain = V.useGain ? 1 : 0;
  if (V.gainMode > 3) bad++, V.gainMode &= 3;
  V.directGain = V.directGain ? 1 : 0;
  if (V.envelope > 0x7FF) bad++, V.envelope = 0x7FF;
  if (V.konDelay > kKeyOnDelay) bad++, V.konDelay = kKeyOnDelay;
  V.keyOn = V.keyOn ? 1 : 0;
  V.keyOff = V.keyOff ? 1 : 0;
  V.echoOn = V.echoOn ? 1 : 0;
  return bad;
}

}  // namespace

void dsp_saveload(Dsp *d, SaveLoadStream *ss) {
  saveload_bytes(ss, d->regs, sizeof(d->regs));
  for (auto &V : d->voice) voice_saveload(V, ss);
  saveload_u16(ss, &d->dirBase);
  saveload_u8(ss, &d->phase);
  saveload_u8(ss, &d->mute);
  saveload_u8(ss, &d->softReset);
  saveload_i8(ss, &d->mainVolL);
  saveload_i8(ss, &d->mainVolR);
  saveload_u8(ss, &d->reserved823);
  saveload_i16(ss, &d->noise);
  saveload_u16(ss, &d->noiseRate);
  saveload_u16(ss, &d->rateCounter);
  saveload_u8(ss, &d->echoWrite);
  saveload_i8(ss, &d->echoVolL);
  saveload_i8(ss, &d->echoVolR);
  saveload_i8(ss, &d->echoFeedback);
  saveload_u16(ss, &d->echoBase);
  saveload_u16(ss, &d->echoLength);
  saveload_u16(ss, &d->echoRemaining);
  saveload_u16(ss, &d->echoIndex);
  saveload_u8(ss, &d->firIndex);
  for (auto &f : d->fir) saveload_i8(ss, &f);
  saveload_u8(ss, &d->reserved851);
  for (auto &h : d->firHistoryL) saveload_i16(ss, &h);
  for (auto &h : d->firHistoryR) saveload_i16(ss, &h);
  for (auto &f : d->ring) {
    saveload_i16(ss, &f.left);
    saveload_i16(ss, &f.right);
  }
  saveload_u32(ss, &d->ringWrite);
  saveload_u32(ss, &d->ringRead);
  saveload_bytes(ss, d->reserved33660, 4);
  if (saveload_is_saving(ss)) return;
  d->voicesParked = 0;
  // Validate what came from the stream.
  int bad = 0;
  for (auto &V : d->voice) bad += voice_validate(V);
  d->phase &= 1;
  d->mute = d->mute ? 1 : 0;
  d->softReset = d->softReset ? 1 : 0;
  d->echoWrite = d->echoWrite ? 1 : 0;
  d->noise = int16_t(int16_t(uint16_t(d->noise) << 1) >> 1);
  if (d->firIndex > 7) bad++, d->firIndex &= 7;
  if (d->rateCounter >= kRateCounterRange) bad++, d->rateCounter %= kRateCounterRange;
  if (d->echoBase & 0xFF) bad++, d->echoBase &= 0xFF00;  // ESA x 256
  // The echo length is 1 or a multiple of 512 frames up to 15 x 512.
  if (d->echoLength != 1 && (d->echoLength % 512 != 0 || d->echoLength > 15 * 512 || d->echoLength == 0)) {
    bad++;
    const uint16_t len = uint16_t((d->regs[0x7D] & 15) * 512);
    d->echoLength = len ? len : 1;
  }
  if (d->echoRemaining == 0) bad++, d->echoRemaining = d->echoLength;
  if (d->ringWrite - d->ringRead > kDspRingFrames) bad++;
  if (bad) fprintf(stderr, "[dsp] snapshot: %d out-of-range field(s) repaired\n", bad);
  clamp_cursors(d);
}
