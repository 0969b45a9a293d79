// Process entry: hands the title's descriptor to the desktop host. The
// generated program module registered itself among the static constructors.
//
// The descriptor handed over is the title's own with one addition: its
// frame hooks save the point where the game resumes (the frame driver's
// resume address and the CPU's execution state) with every snapshot, and
// put it back after a load. A state loaded before the first frame (the
// resume file, the autosave slot) then continues the saved game instead of
// booting it again over the loaded machine.
#include <cstdio>

#include "gen/game_rtl.h"
#include "gen/host_contract.h"
#include "host/host_main.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"

namespace {

// "BWKR": the title's resume record inside a snapshot.
constexpr uint32_t kResumeTag = 0x524B5742u;
// Tag, resume address, the execution-state length word and residue, and
// room for a coprocessor clock.
constexpr size_t kResumeRecordBound = 12 + kRtlResidueSize + 64;

// The resume address read from the last loaded snapshot, installed by
// after_load.
uint32_t s_loaded_resume_pc;
bool s_have_loaded_resume;

void SaveResumeRecord(SaveLoadStream *ss) {
  // Every load saves the machine first (its undo copy); a resume address
  // picked up before that belongs to no load.
  s_have_loaded_resume = false;
  uint32_t tag = kResumeTag, pc = GameResumePc();
  saveload_u32(ss, &tag);
  saveload_u32(ss, &pc);
  RtlSaveExecutionState(ss);
}

void LoadResumeRecord(SaveLoadStream *ss, int) {
  uint32_t tag = 0, pc = 0;
  saveload_u32(ss, &tag);
  if (saveload_has_error(ss)) return;
  if (tag != kResumeTag) {
    fprintf(stderr, "[saves] snapshot ends with bytes that are not this title's resume record; refused\n");
    saveload_set_error(ss);
    return;
  }
  saveload_u32(ss, &pc);
  if (!RtlLoadExecutionState(ss) || saveload_has_error(ss)) {
    saveload_set_error(ss);
    return;
  }
  s_loaded_resume_pc = pc & 0xFFFFFF;
  s_have_loaded_resume = true;
}

void InstallResumeRecord(int) {
  if (!s_have_loaded_resume) return;  // a snapshot without the record: keep running as before
  s_have_loaded_resume = false;
  RtlApplyExecutionState();
  GameSetResumePc(s_loaded_resume_pc);
}

size_t ResumeRecordBound(void) { return kResumeRecordBound; }

GameInfo TitleFrameHooks() {
  GameInfo info = kGameInfo;
  info.save_extra_state = SaveResumeRecord;
  info.load_extra_state = LoadResumeRecord;
  info.after_load = InstallResumeRecord;
  info.rollback_extra_bound = ResumeRecordBound;
  return info;
}

}  // namespace

int main(int argc, char **argv) {
  static const GameInfo frame_hooks = TitleFrameHooks();
  static DesktopGameHost game = kGameHost;
  game.game_info = &frame_hooks;
  return vornak_desktop_main(&game, argc, argv);
}
