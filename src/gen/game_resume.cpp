// The title's resume record: every snapshot carries the point where the game
// resumes (the frame driver's resume address and the CPU's execution state),
// and a load puts it back. A state loaded before the first frame (the resume
// file, the autosave slot) then continues the saved game instead of booting
// it again over the loaded machine.

#include "gen/game_rtl.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"

namespace {

// "BWKR": the title's resume record inside a snapshot.
constexpr uint32_t kResumeTag = 0x524B5742u;
// Tag, resume address, the execution-state length word and residue, and
// room for a coprocessor clock.
constexpr size_t kResumeRecordBound = 12 + kRtlResidueSize + 64;

// The resume address read from the last loaded snapshot, installed by
// GameResumeAfterLoad.
uint32_t s_loaded_resume_pc;
bool s_have_loaded_resume;

}  // namespace

extern "C" {

void GameResumeSave(SaveLoadStream *ss) {
  // Every load saves the machine first (its undo copy); a resume address
  // picked up before that belongs to no load.
  s_have_loaded_resume = false;
  uint32_t pc = GameResumePc();
  RtlSaveResumeRecord(ss, kResumeTag, &pc, 1);
}

void GameResumeLoad(SaveLoadStream *ss, int) {
  uint32_t pc = 0;
  if (!RtlLoadResumeRecord(ss, kResumeTag, &pc, 1,
                           "[saves] snapshot ends with bytes that are not this title's resume record; refused\n"))
    return;
  s_loaded_resume_pc = pc & 0xFFFFFF;
  s_have_loaded_resume = true;
}

void GameResumeAfterLoad(int) {
  if (!s_have_loaded_resume) return;  // a snapshot without the record: keep running as before
  s_have_loaded_resume = false;
  RtlApplyExecutionState();
  GameSetResumePc(s_loaded_resume_pc);
}

size_t GameResumeRecordBound(void) { return kResumeRecordBound; }

}  // extern "C"
