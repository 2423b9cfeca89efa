// The host session against a real plug-in process.
#include "session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "files/atomic_file.h"
#include "shared_memory.h"
#include "kelo.h"
#include "kelo_testing.h"

using namespace kelo::host;
using kelo_testing::Pixels;

namespace {

// Runs the host session against the plug-in program named by TEST_PLUGIN and checks what comes
// back: statuses, return values, the journal, pixels, undo steps and error lines. A test builds a
// Fixture, adds a generated picture to its host and runs a request whose string parameter picks
// what the plug-in does. The picture must be added before the request is built, because the
// request takes its ids from the last one added. Other tests use the host without a plug-in, for
// image ids, selections, loading and saving, or check the shared memory and the journal's JSON by
// themselves.
const std::string kPlugin = TEST_PLUGIN;

// Wraps a string as a PDB string parameter; request() uses it for the action and the echo test for
// a text that is hard to carry.
ParamValue text(const std::string &s) {
  ParamValue v;
  v.type = KELO_PDB_STRING;
  v.s = s;
  return v;
}

// A host with a temporary folder of its own and the picture added last. The order of home and host
// matters: members are initialised as declared, and config() reads home.path while host is being
// built. Destruction runs the other way, so the host goes before its folder.
struct Fixture {
  kelo_testing::TempDir home;
  Host host;
  int32_t image = 0;
  Pixels pixels;
  explicit Fixture(int tile = 64, bool keep_undo = true) : host(config(tile, keep_undo)) {}
  HostConfig config(int tile, bool keep_undo) {
    HostConfig c;
    c.tile_size = tile;
    c.keep_undo = keep_undo;
    c.personal_dir = home.path;
    c.working_dir = home.path;
    return c;
  }
  // Adds a generated picture and remembers it. A second call overwrites image and pixels, so a
  // test with two pictures must save the first id itself. The method returns void because
  // ASSERT_NE needs that; a failure there leaves add() but not the calling test.
  void add(int type, int w, int h) {
    pixels = kelo_testing::make_pixels(type, w, h, 17);
    ImageFile f;
    f.type = pixels.type;
    f.width = w;
    f.height = h;
    f.bpp = pixels.bpp;
    f.pixels = pixels.data;
    std::string error;
    // Just the copy in f is moved away. The fixture's own pixels stay as the untouched original
    // that later results are compared with.
    image = host.add_image(std::move(f), "in.png", error);
    ASSERT_NE(image, 0) << error;
  }
  // Builds a run on the last picture added. Before any add() the image id is still 0.
  RunRequest request(const std::string &action, double timeout = 30) {
    RunRequest r;
    r.program = kPlugin;
    r.name = "plug_in_session_test";
    r.run_mode = KELO_RUN_NONINTERACTIVE;
    r.image_id = image;
    r.drawable_id = host.drawable_of(image);
    // The list starts with the action alone; run mode, image and drawable travel in fields of
    // their own. Tests append further parameters behind it.
    r.params = {text(action)};
    r.timeout_seconds = timeout;
    return r;
  }
};

}  // namespace

TEST(Session, QueryCollectsTheInstalledProcedure) {
  Fixture f;
  std::vector<ProcedureRecord> procs;
  std::string error;
  ASSERT_TRUE(f.host.query(kPlugin, procs, error)) << error;
  ASSERT_EQ(procs.size(), 1u);
  const ProcedureRecord &r = procs[0];
  EXPECT_EQ(r.name, "plug_in_session_test");
  EXPECT_EQ(r.menu_path, "<Image>/Filters/Test...");
  EXPECT_EQ(r.image_types, "RGB*, GRAY*");
  EXPECT_EQ(r.type, KELO_PLUGIN);
  ASSERT_EQ(r.params.size(), 5u);
  EXPECT_EQ(r.params[3].type, KELO_PDB_STRING);
  EXPECT_EQ(r.params[3].name, "action");
  EXPECT_TRUE(r.return_vals.empty());
  // The record must hold an absolute path, whatever form TEST_PLUGIN has.
  EXPECT_EQ(r.program[0], '/');
  EXPECT_GT(r.program_mtime_ns, 0);
}

// Each case sets an environment variable that the plug-in process inherits, so it must be set
// before the query. The checks inside the loop are EXPECTs, which carry on after a failure, so the
// variable is removed in every case and cannot reach the next test.
TEST(Session, QueryFailuresAreClearErrors) {
  struct Case {
    const char *env;
    const char *expected;
  } cases[] = {{"none", "plug-in 'kelo_test_plugin' installed no procedure"},
               {"crash", "plug-in 'kelo_test_plugin' crashed (signal 11"}};
  for (const Case &c : cases) {
    setenv("TEST_PLUGIN_QUERY", c.env, 1);
    Fixture f;
    std::vector<ProcedureRecord> procs;
    std::string error;
    EXPECT_FALSE(f.host.query(kPlugin, procs, error));
    // A search back from position 0 can match nowhere but at the start, so this is a prefix test.
    // It leaves room for the rest of the line, such as what follows the signal number.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    unsetenv("TEST_PLUGIN_QUERY");
  }
  Fixture f;
  std::vector<ProcedureRecord> procs;
  std::string error;
  // The temporary folder holds no such file, so the start itself fails and the error must carry
  // the system's reason.
  EXPECT_FALSE(f.host.query(f.home.file("no-such-plugin"), procs, error));
  EXPECT_NE(error.find("cannot start plug-in"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// The echo action sends back what it received, so every value makes the trip to the plug-in and
// back. The values sit at the edges of their types, where a wrong width, a lost sign or a rounding
// would show.
TEST(Session, RecordsTravelUnchangedBothWays) {
  Fixture f;
  f.add(KELO_RGB_IMAGE, 4, 4);
  RunRequest r = f.request("echo");
  r.run_mode = 77;  // any run mode is passed through
  ParamValue i8, fl, col, i32, s;
  i8.type = KELO_PDB_INT8;
  i8.i = -128;
  fl.type = KELO_PDB_FLOAT;
  // 0.1 has no exact binary form, so the exact comparison below fails if the value loses any
  // precision on the way.
  fl.f = 0.1;
  col.type = KELO_PDB_COLOR;
  col.rgb[0] = 1, col.rgb[1] = 2, col.rgb[2] = 255;
  i32.type = KELO_PDB_INT32;
  i32.i = INT32_MIN;
  s = text("blanks, UTF-8 \xc3\xa4 and \\ backslash");
  r.params.insert(r.params.end(), {i8, fl, col, i32, s});
  RunOutcome out = f.host.run(r);
  ASSERT_TRUE(out.answered) << out.error;
  EXPECT_EQ(out.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(out.journal.status, KELO_PDB_SUCCESS);
  // One status, then run mode, image and drawable, then the parameters. With the action and the
  // five added here that is 1 + 3 + 6 = 10 values.
  ASSERT_EQ(out.return_values.size(), 1u + 3 + r.params.size());
  EXPECT_EQ(out.return_values[1].type, KELO_PDB_INT32);
  EXPECT_EQ(out.return_values[1].i, 77);
  EXPECT_EQ(out.return_values[2].type, KELO_PDB_IMAGE);
  EXPECT_EQ(out.return_values[2].i, f.image);
  EXPECT_EQ(out.return_values[3].type, KELO_PDB_DRAWABLE);
  EXPECT_EQ(out.return_values[3].i, f.host.drawable_of(f.image));
  for (size_t k = 0; k < r.params.size(); k++) {
    // Skips the status and the three leading values: parameter 0, the action, comes back at index
    // 4, and the last one, k = 5, at index 9.
    const ParamValue &want = r.params[k], &got = out.return_values[4 + k];
    EXPECT_EQ(got.type, want.type) << k;
    switch (want.type) {
      case KELO_PDB_FLOAT:
        EXPECT_EQ(got.f, want.f);
        break;
      case KELO_PDB_STRING:
        EXPECT_EQ(got.s, want.s);
        break;
      case KELO_PDB_COLOR:
        EXPECT_EQ(memcmp(got.rgb, want.rgb, 3), 0);
        break;
      // Reached by the 8-bit and the 32-bit integer, which share the field i. The type was
      // compared above, so a swap between the two would still be noticed.
      default:
        EXPECT_EQ(got.i, want.i) << k;
    }
  }
  // The plug-in's own status comes back as it was given.
  out = f.host.run(f.request("calling-error"));
  // An error status counts as an answer. answered tells whether the plug-in replied at all, and
  // status tells what it said.
  ASSERT_TRUE(out.answered) << out.error;
  EXPECT_EQ(out.status, KELO_PDB_CALLING_ERROR);
}

// Follows one filter run through everything it leaves behind: pixels, callbacks, journal, stored
// values and undo. The run is then repeated on a host that keeps no undo pixels, and both must end
// with the same picture.
TEST(Session, AFilterRunChangesTheSelectionOnlyAndIsJournalled) {
  Fixture f(16);
  f.add(KELO_RGBA_IMAGE, 50, 37);
  std::string error;
  // The selection asks for 100 rows from row 30, but the picture ends at 37. It is cut to 40 x 7
  // pixels, the size that the message and the update below report.
  ASSERT_TRUE(f.host.set_selection(f.image, 3, 30, 40, 100, error)) << error;
  std::vector<std::string> messages;
  std::vector<double> fractions;
  std::vector<std::vector<int>> merged;  // drawable, area, first pixel byte read back
  RunCallbacks cb;
  cb.message = [&](const std::string &m) { messages.push_back(m); };
  cb.progress = [&](double v) { fractions.push_back(v); };
  // Reads the pixels inside the callback, not after the run, to show that the merge is complete by
  // the time it is reported.
  cb.merged = [&](int32_t drawable, const Bounds &a) {
    std::vector<uint8_t> px;
    EXPECT_TRUE(f.host.read_pixels(drawable, a, px));
    EXPECT_EQ(px.size(), size_t(a.x2 - a.x1) * size_t(a.y2 - a.y1) * 4);
    merged.push_back({drawable, a.x1, a.y1, a.x2, a.y2, px.empty() ? -1 : px[0]});
  };
  RunOutcome out = f.host.run(f.request("invert"), cb);
  ASSERT_TRUE(out.answered) << out.error;
  EXPECT_EQ(out.status, KELO_PDB_SUCCESS);
  ImageFile result = f.host.image_file(f.image);
  ASSERT_EQ(result.pixels.size(), f.pixels.data.size());
  for (int y = 0; y < 37; y++)
    for (int x = 0; x < 50; x++) {
      // No upper limit for y is needed, since the selection reaches the last row. In x it covers 3
      // to 42.
      bool inside = x >= 3 && x < 43 && y >= 30;
      for (int k = 0; k < 4; k++) {
        uint8_t was = f.pixels.at(x, y)[k];
        // All four bytes of a pixel are checked, so alpha is inverted along with the colours.
        ASSERT_EQ(result.pixels[(size_t(y) * 50 + x) * 4 + k], inside ? uint8_t(255 - was) : was);
      }
    }
  const Journal &j = out.journal;
  EXPECT_EQ(j.progress_texts, std::vector<std::string>({"Inverting..."}));
  EXPECT_EQ(j.progress.size(), 7u);
  EXPECT_EQ(j.progress.front(), 0.0);
  // The callback must see the same values in the same order as the journal.
  EXPECT_EQ(fractions, j.progress);
  EXPECT_EQ(j.messages, std::vector<std::string>({"inverted 40x7"}));
  EXPECT_EQ(messages, j.messages);
  // An update is journalled as drawable, x, y, width and height, so the area reads 3, 30, 40, 7.
  // The merged callback gives corners instead, and the same area is 3, 30, 43, 37 there.
  EXPECT_EQ(j.updates,
            std::vector<std::vector<int32_t>>({{f.host.drawable_of(f.image), 3, 30, 40, 7}}));
  EXPECT_EQ(j.undo_steps, 1);
  EXPECT_EQ(out.merges, 1);
  // Columns 3 to 42 touch tiles 0 to 2, as 42 / 16 = 2, and rows 30 to 36 touch tile rows 1 and 2.
  EXPECT_EQ(out.tiles_merged, 6u) << "the 3 x 2 tiles of 16 meeting the selection";
  // The selection leaves most of the picture unwritten in the shadow, so the shadow cannot take
  // the drawable's place and the area is copied.
  EXPECT_EQ(out.shadows_moved, 0);
  // The merge is reported with the new pixels readable at once.
  EXPECT_EQ(merged, std::vector<std::vector<int>>({{f.host.drawable_of(f.image), 3, 30, 43, 37,
                                                    255 - f.pixels.at(3, 30)[0]}}));
  std::vector<uint8_t> px;
  // Three areas that must be refused: one starting left of the picture, one ending at 51 in a
  // picture 50 wide, and one with no width, since x1 equals x2.
  for (const Bounds &bad : {Bounds{-1, 0, 5, 5}, Bounds{0, 0, 51, 5}, Bounds{4, 4, 4, 9}})
    EXPECT_FALSE(f.host.read_pixels(f.host.drawable_of(f.image), bad, px));
  EXPECT_FALSE(f.host.read_pixels(12345, Bounds{0, 0, 1, 1}, px));
  EXPECT_EQ(j.displays_flushed, 1);
  // The division is a whole-number one: 50 / 16 is 3, so the expected value is 2 * 3 + 2 = 8.
  EXPECT_EQ(j.tile_cache, std::vector<int64_t>({2 * (50 / 16) + 2}));
  EXPECT_EQ(j.stored, std::vector<std::string>({"plug_in_session_test"}));
  auto stored = f.host.last_values().get("plug_in_session_test");
  ASSERT_TRUE(stored.has_value());
  // Seven bytes are the six letters and the closing NUL. The explicit length keeps the NUL in the
  // expected string, so stored values are compared as bytes and not as text that ends early.
  EXPECT_EQ(std::string(stored->begin(), stored->end()), std::string("values", 7));
  // The journal as JSON reads back the same through the test kit's reader.
  std::string path = f.home.file("journal.json");
  ASSERT_TRUE(write_journal_json(j, path, error)) << error;
  Journal back = kelo_testing::read_journal(path);
  EXPECT_EQ(back.status, j.status);
  EXPECT_EQ(back.progress, j.progress);
  EXPECT_EQ(back.progress_texts, j.progress_texts);
  EXPECT_EQ(back.messages, j.messages);
  EXPECT_EQ(back.updates, j.updates);
  EXPECT_EQ(back.undo_steps, j.undo_steps);
  EXPECT_EQ(back.tile_cache, j.tile_cache);
  EXPECT_EQ(back.stored, j.stored);
  EXPECT_EQ(back.displays_flushed, j.displays_flushed);
  // Undo gives the picture back.
  EXPECT_EQ(f.host.undo_steps(), 1);
  EXPECT_TRUE(f.host.undo_last_step());
  EXPECT_EQ(f.host.image_file(f.image).pixels, f.pixels.data);

  // Without kept undo pixels the merge is the same and still journalled.
  Fixture lean(16, false);
  lean.add(KELO_RGBA_IMAGE, 50, 37);
  ASSERT_TRUE(lean.host.set_selection(lean.image, 3, 30, 40, 100, error)) << error;
  out = lean.host.run(lean.request("invert"));
  ASSERT_TRUE(out.answered) << out.error;
  // The journal counts the undo step that the plug-in made, even though this host kept no pixels
  // for it and has nothing to undo below.
  EXPECT_EQ(out.journal.undo_steps, 1);
  EXPECT_EQ(lean.host.image_file(lean.image).pixels, result.pixels);
  EXPECT_EQ(lean.host.undo_steps(), 0);
  EXPECT_FALSE(lean.host.undo_last_step());
}

// Without a selection every shadow tile is written, so the shadow becomes
// the drawable without a copy; the drawable's memory is then the former
// shadow, longer by its map, and serves the next run as before.
TEST(Session, AWholeImageMergeMovesTheShadowAndTheNextRunStillWorks) {
  for (bool keep_undo : {true, false}) {
    Fixture f(16, keep_undo);
    f.add(KELO_RGB_IMAGE, 50, 37);
    std::vector<uint8_t> inverted = f.pixels.data;
    for (uint8_t &b : inverted) b = uint8_t(255 - b);
    // Inverting twice gives the original back, as 255 - (255 - b) = b. So run 1 must show the
    // inverted picture and run 2 the first one, which also proves that run 2 read the result of
    // run 1.
    for (int run = 1; run <= 2; run++) {
      // The moved shadow is reported as a merge of the whole drawable.
      std::vector<uint8_t> reported;
      RunCallbacks cb;
      cb.merged = [&](int32_t drawable, const Bounds &a) {
        EXPECT_EQ(std::vector<int>({a.x1, a.y1, a.x2, a.y2}), std::vector<int>({0, 0, 50, 37}));
        EXPECT_TRUE(f.host.read_pixels(drawable, a, reported));
      };
      RunOutcome out = f.host.run(f.request("invert"), cb);
      ASSERT_TRUE(out.answered) << out.error;
      EXPECT_EQ(reported, run == 1 ? inverted : f.pixels.data);
      EXPECT_EQ(out.merges, 1);
      // A picture of 50 x 37 in tiles of 16 needs 4 columns and 3 rows, with the last of each cut
      // short: 4 * 3 = 12.
      EXPECT_EQ(out.tiles_merged, 12u);
      EXPECT_EQ(out.shadows_moved, 1);
      EXPECT_EQ(f.host.image_file(f.image).pixels, run == 1 ? inverted : f.pixels.data);
    }
    EXPECT_EQ(f.host.undo_steps(), keep_undo ? 2 : 0);
    if (keep_undo) {
      // Steps come off newest first. The first undo takes back run 2 and shows the inverted
      // picture, and the second takes back run 1.
      EXPECT_TRUE(f.host.undo_last_step());
      EXPECT_EQ(f.host.image_file(f.image).pixels, inverted);
      EXPECT_TRUE(f.host.undo_last_step());
      EXPECT_EQ(f.host.image_file(f.image).pixels, f.pixels.data);
    }
  }
}

// However the plug-in fails, the host must survive, report one line and leave the picture as it
// was. Each case gets a fresh host, so no failure can affect the next.
TEST(Session, PlugInFailuresBecomeOneLineNamingThePlugIn) {
  struct Case {
    const char *action;
    double timeout;
    const char *expected;
  } cases[] = {
      {"crash", 30, "plug-in 'kelo_test_plugin' crashed (signal 11, "},
      {"abort", 30, "plug-in 'kelo_test_plugin' crashed (signal 6, "},
      {"exit", 30, "plug-in 'kelo_test_plugin' exited with status 3 without answering"},
      {"hang", 0.5, "plug-in 'kelo_test_plugin' did not finish within 0.5 seconds and was stopped"},
      {"garbage", 30, "plug-in 'kelo_test_plugin' sent a malformed message: unknown message type"},
      {"unknown-drawable", 30,
       "plug-in 'kelo_test_plugin' sent a malformed message: Flush names drawable 12345"},
      {"no-status", 30, "plug-in 'kelo_test_plugin' returned no status"},
  };
  for (const Case &c : cases) {
    Fixture f;
    f.add(KELO_GRAY_IMAGE, 8, 8);
    auto start = std::chrono::steady_clock::now();
    RunOutcome out = f.host.run(f.request(c.action, c.timeout));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(out.answered) << c.action;
    // -1 stands for no status received, so a failed run cannot be mistaken for one that reported a
    // status.
    EXPECT_EQ(out.journal.status, -1) << c.action;
    EXPECT_EQ(out.error.rfind(c.expected, 0), 0u) << c.action << ": " << out.error;
    EXPECT_EQ(out.error.find('\n'), std::string::npos) << out.error;
    // The limit is far below the 30 seconds most cases allow, so a host that noticed a dead
    // plug-in by its timeout alone would fail here. The hanging case is stopped after half a
    // second.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.action;
    EXPECT_EQ(f.host.image_file(f.image).pixels, f.pixels.data) << c.action;
  }
}

// Posted progress travels in batches: what the plug-in sent before it ended
// is in the journal, in order, whichever way it ended.
TEST(Session, PostedProgressSentBeforeAPlugInEndsIsJournalled) {
  std::vector<double> hundred;
  // Gives 0.00 to 0.99. The values are compared exactly later, so the plug-in's numbers must match
  // these to the last bit.
  for (int i = 0; i < 100; i++) hundred.push_back(i / 100.0);
  struct Case {
    const char *action;
    std::vector<double> progress;
    const char *expected;
  } cases[] = {
      {"post-then-crash", hundred, "plug-in 'kelo_test_plugin' crashed (signal 11, "},
      {"post-then-exit", {0.5}, "plug-in 'kelo_test_plugin' exited with status 4 without answering"},
  };
  for (const Case &c : cases) {
    Fixture f;
    f.add(KELO_GRAY_IMAGE, 8, 8);
    std::vector<double> seen;
    RunCallbacks callbacks;
    callbacks.progress = [&](double v) { seen.push_back(v); };
    RunOutcome out = f.host.run(f.request(c.action), callbacks);
    EXPECT_FALSE(out.answered) << c.action;
    EXPECT_EQ(out.error.rfind(c.expected, 0), 0u) << c.action << ": " << out.error;
    EXPECT_EQ(out.journal.progress, c.progress) << c.action;
    EXPECT_EQ(seen, c.progress) << c.action;
    // The size picks out the case: the crashing run, with its hundred values, must also have one
    // display flush in the journal, and the exiting run none.
    EXPECT_EQ(out.journal.displays_flushed, c.progress.size() == 100 ? 1 : 0) << c.action;
  }
}

// A plug-in starts with only its socket as fd 3 besides standard input,
// output (the host's standard error) and error, in the configured working
// folder, with SIGPIPE at its default though the host ignores it, and
// nothing blocked though the starting thread blocks signals; a host that
// starts it from a thread of its own gets the same.
TEST(Session, APlugInStartsWithOnlyWhatItIsGiven) {
  Fixture f;
  f.add(KELO_RGB_IMAGE, 4, 4);
  // An ignored signal stays ignored across exec, unlike one with a handler. The plug-in therefore
  // sees the default just when it is put back before the program starts.
  signal(SIGPIPE, SIG_IGN);
  // dup() returns a descriptor without the close-on-exec flag, so it would stay open in the
  // plug-in if nothing were done about it.
  const int stray = dup(2);  // a descriptor of the host's that must not leak
  const std::string want = "fds 0 1 2 3; stdout is stderr; cwd " + f.home.path +
                           "; SIGPIPE default; 0 blocked";
  for (const bool on_thread : {false, true}) {
    SCOPED_TRACE(on_thread ? "from a thread" : "from the main thread");
    RunOutcome o;
    // Blocks a signal in whichever thread calls it and then runs the plug-in. A signal mask
    // belongs to one thread and is inherited through fork and exec, so the report of 0 blocked
    // needs the mask cleared on the way.
    const auto run = [&] {
      sigset_t some;
      sigemptyset(&some);
      sigaddset(&some, SIGUSR1);
      pthread_sigmask(SIG_BLOCK, &some, nullptr);
      o = f.host.run(f.request("start-state"));
    };
    if (on_thread) {
      // The join comes before o is read. The blocked signal needs no clean-up here, because the
      // mask ends with the thread.
      std::thread(run).join();
    } else {
      run();
      // On the main thread the mask would outlast this test, so SIGUSR1 is unblocked again.
      sigset_t some;
      sigemptyset(&some);
      sigaddset(&some, SIGUSR1);
      pthread_sigmask(SIG_UNBLOCK, &some, nullptr);
    }
    ASSERT_TRUE(o.answered) << o.error;
    ASSERT_EQ(o.journal.messages.size(), 1u);
    EXPECT_EQ(o.journal.messages[0], want);
  }
  close(stray);
  signal(SIGPIPE, SIG_DFL);
}

// The argument lists range from none or incomplete ones to descriptors that are no number (x3),
// are 0 or do not fit in 32 bits (99999999999). All must end with status 1 and a single line of
// help, counted by its newline.
TEST(Session, StartedByHandAPlugInSaysHowToRunIt) {
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {}, {"-kelo"}, {"-kelo", "3", "-query"}, {"-kelo", "x3", "-run"}, {"-run"},
           {"-kelo", "0", "-run"}, {"-kelo", "99999999999", "-run"}}) {
    kelo_testing::TempDir home;
    kelo_testing::KeloResult r = kelo_testing::run_program(kPlugin, args, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a Kelo plug-in"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kelo run"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(Session, ImagesSelectionsAndIds) {
  Fixture f;
  f.add(KELO_RGB_IMAGE, 10, 8);
  // The next add() overwrites f.image, so the first id is kept here.
  int32_t first = f.image;
  f.add(KELO_GRAYA_IMAGE, 3, 3);
  EXPECT_EQ(f.host.images(), std::vector<int32_t>({first, f.image}));
  // A set drops duplicates, so four entries mean that images and drawables draw their ids from one
  // range without a clash.
  std::set<int32_t> ids = {first, f.image, f.host.drawable_of(first), f.host.drawable_of(f.image)};
  EXPECT_EQ(ids.size(), 4u) << "no id names two things";
  EXPECT_EQ(f.host.image_of(f.host.drawable_of(first)), first);
  EXPECT_EQ(f.host.drawable_of(12345), 0);
  std::string error;
  // A request, whether it is accepted, and the bounds that remain after cutting it to the 10 x 8
  // picture. From -5, -5 a size of 7 x 6 ends at 2, 1, which leaves 0, 0, 2, 1. A request starting
  // at x = 10 or ending at x = 0 leaves nothing and is refused. In the last one x + w does not fit
  // in 32 bits, so the sum must not wrap round.
  struct Sel {
    int x, y, w, h;
    bool ok;
    Bounds b;
  } sels[] = {{2, 3, 4, 2, true, {2, 3, 6, 5}},   {-5, -5, 7, 6, true, {0, 0, 2, 1}},
              {8, 6, 100, 100, true, {8, 6, 10, 8}}, {10, 0, 1, 1, false, {}},
              {0, 0, 0, 5, false, {}},               {-3, 0, 3, 8, false, {}},
              {INT32_MAX, 0, INT32_MAX, 1, false, {}}};
  for (const Sel &s : sels) {
    // Starts each case without a selection, so a refused request must leave the bounds at the
    // whole picture.
    f.host.clear_selection(first);
    EXPECT_EQ(f.host.set_selection(first, s.x, s.y, s.w, s.h, error), s.ok) << s.x << "," << s.y;
    Bounds b = *f.host.mask_bounds(f.host.drawable_of(first));
    Bounds want = s.ok ? s.b : Bounds{0, 0, 10, 8};
    EXPECT_EQ(std::vector<int>({b.x1, b.y1, b.x2, b.y2}),
              std::vector<int>({want.x1, want.y1, want.x2, want.y2}));
  }
  ImageFile bad;
  bad.type = KELO_RGB_IMAGE;
  bad.width = 4;
  bad.height = 4;
  bad.bpp = 3;
  // A 4 x 4 picture with 3 bytes a pixel needs 48 bytes, so this is one short.
  bad.pixels.resize(47);
  EXPECT_EQ(f.host.add_image(bad, "bad.png", error), 0);
  EXPECT_NE(error.find("bad.png"), std::string::npos) << error;
  bad.pixels.resize(48);
  // The byte count is right again, and now the 4 bytes a pixel contradict the RGB type.
  bad.bpp = 4;
  EXPECT_EQ(f.host.add_image(bad, "bad.png", error), 0);
  bad.bpp = 3;
  bad.width = 0;
  EXPECT_EQ(f.host.add_image(bad, "bad.png", error), 0);
  // An unknown id gives an empty image whose width is 0.
  EXPECT_EQ(f.host.image_file(999).width, 0);
}

TEST(Session, AClosedImageIsGoneWithItsDrawableAndUndoSteps) {
  Fixture f;
  f.add(KELO_RGB_IMAGE, 10, 8);
  const int32_t first = f.image, first_drawable = f.host.drawable_of(first);
  // This run leaves an undo step that belongs to the first image, so that closing the image has
  // one to remove.
  ASSERT_TRUE(f.host.run(f.request("invert")).answered);
  ASSERT_EQ(f.host.undo_steps(), 1);
  f.add(KELO_GRAY_IMAGE, 4, 4);
  EXPECT_TRUE(f.host.close_image(first));
  EXPECT_EQ(f.host.images(), std::vector<int32_t>({f.image}));
  EXPECT_EQ(f.host.drawable_of(first), 0);
  EXPECT_EQ(f.host.image_of(first_drawable), 0);
  EXPECT_FALSE(f.host.mask_bounds(first_drawable));
  EXPECT_EQ(f.host.undo_steps(), 0);
  // The id is already gone, so closing it twice is reported as false and does no harm to the other
  // image.
  EXPECT_FALSE(f.host.close_image(first));
  // The image left open still runs.
  const RunOutcome out = f.host.run(f.request("invert"));
  ASSERT_TRUE(out.answered) << out.error;
  EXPECT_EQ(f.host.image_file(f.image).pixels[0], uint8_t(255 - f.pixels.data[0]));
}

TEST(Session, JournalJsonEscapesTextAndReadsBack) {
  Journal j;
  j.status = KELO_PDB_EXECUTION_ERROR;
  j.messages = {"quote \" backslash \\ newline \n tab \t bell \x07 end",
                std::string("bad byte \xff here"), "UTF-8 \xc3\xa4\xe2\x82\xac"};
  // 0.1 and one third have no exact binary form, so they come back equal just when enough digits
  // are written.
  j.progress = {0, 0.1, 1.0 / 3, 1};
  // Two to the power of 40 does not fit in 32 bits, so a narrower integer in the writer or the
  // reader would show.
  j.tile_cache = {int64_t(1) << 40};
  j.updates = {{2, -1, 0, 5, 5}};
  kelo_testing::TempDir dir;
  std::string error;
  ASSERT_TRUE(write_journal_json(j, dir.file("j.json"), error)) << error;
  Journal back = kelo_testing::read_journal(dir.file("j.json"));
  EXPECT_EQ(back.status, KELO_PDB_EXECUTION_ERROR);
  ASSERT_EQ(back.messages.size(), 3u);
  EXPECT_EQ(back.messages[0], j.messages[0]);
  // The byte 0xff cannot occur in UTF-8. It comes back as the three bytes of the replacement
  // character U+FFFD, and the text around it is kept.
  EXPECT_EQ(back.messages[1], "bad byte \xef\xbf\xbd here");  // made valid UTF-8
  EXPECT_EQ(back.messages[2], j.messages[2]);
  EXPECT_EQ(back.progress, j.progress);  // shortest round-trip form
  EXPECT_EQ(back.tile_cache, j.tile_cache);
  EXPECT_EQ(back.updates, j.updates);
  std::string json = journal_to_json(j);
  for (const char *key : {"\"status\"", "\"progress_texts\"", "\"progress\"", "\"messages\"",
                          "\"displays_flushed\"", "\"updates\"", "\"undo_steps\"",
                          "\"tile_cache\"", "\"help\"", "\"stored\""})
    EXPECT_NE(json.find(key), std::string::npos) << key;
  // JSON allows no raw control characters inside strings, so the bell must have been written as an
  // escape.
  EXPECT_EQ(json.find('\x07'), std::string::npos);
}

// Loading straight into the tiles gives the image load_image_file gives,
// for tiles that cut rows, formats that stream and formats decoded whole,
// and an orientation turned on the way; a bad file adds no image and says
// what load_image_file says.
TEST(Session, LoadingIntoTilesMatchesLoadingTheFile) {
  kelo_testing::TempDir dir;
  const struct {
    int type;
    const char *name;
    int orientation;  // EXIF orientation written, 0: none
  } files[] = {{KELO_RGB_IMAGE, "a.png", 0},   {KELO_GRAYA_IMAGE, "b.png", 0},
               {KELO_RGB_IMAGE, "c.jpg", 6},   {KELO_GRAY_IMAGE, "d.pgm", 0},
               {KELO_RGBA_IMAGE, "e.tif", 3},  {KELO_RGB_IMAGE, "f.webp", 0},
               {KELO_INDEXED_IMAGE, "g.png", 0}, {KELO_INDEXEDA_IMAGE, "h.png", 0},
               {KELO_GRAYA_IMAGE, "i.pam", 0}, {KELO_RGBA_IMAGE, "j.pam", 0}};
  std::string error;
  for (const auto &file : files) {
    kelo_testing::Pixels p = kelo_testing::make_pixels(file.type, 23, 9, 5);
    ImageFile image = kelo_testing::to_image_file(p);
    // The length 18 is spelled out because the bytes contain NULs, at which a plain string
    // constructor would stop. With the orientation byte and seven zeros the block is 26 bytes
    // long.
    if (file.orientation) {
      // Little-endian EXIF: one IFD holding the orientation alone.
      image.metadata.exif = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) +
                            char(file.orientation) + std::string(7, '\0');
    }
    SaveOptions lossless;
    lossless.webp_lossless = true;
    // The files are written once, and every tile size and orientation setting below loads them
    // again. The expected picture is what load_image_file makes of the file, not the pixels saved,
    // so a lossy format such as JPEG can be compared exactly too.
    ASSERT_TRUE(save_image_file(dir.file(file.name), image, error, lossless)) << error;
  }
  for (const bool orient : {false, true}) {
    for (const int tile : {1, 3, 7, 64}) {  // 9 rows: whole and cut tile rows
      for (const auto &file : files) {
        SCOPED_TRACE(std::string(file.name) + " tile " + std::to_string(tile) +
                     (orient ? " oriented" : ""));
        LoadOptions options;
        options.auto_orient = orient;
        ImageFile whole, header;
        ASSERT_TRUE(load_image_file(dir.file(file.name), whole, error, options)) << error;
        Fixture f(tile);
        const int32_t image = f.host.load_image(dir.file(file.name), options, header, error);
        ASSERT_NE(image, 0) << error;
        // The header comes back without pixels, because they went into the tiles; they are read
        // from the host instead.
        EXPECT_TRUE(header.pixels.empty());
        const ImageFile &held = f.host.image_file(image);
        EXPECT_EQ(held.width, whole.width);
        EXPECT_EQ(held.height, whole.height);
        EXPECT_EQ(held.type, whole.type);
        EXPECT_EQ(held.pixels, whole.pixels);
        EXPECT_EQ(held.colormap, whole.colormap);
        EXPECT_EQ(held.metadata.exif, whole.metadata.exif);
        EXPECT_EQ(header.width, whole.width);
        // Orientation 6 swaps the sides.
        if (file.orientation == 6) {
          // The 23 x 9 picture is 9 wide once it is turned and stays 23 wide when orientation is
          // left alone.
          EXPECT_EQ(held.width, orient ? 9 : 23);
        }
      }
    }
  }
  const std::string truncated = dir.file("cut.ppm"), text = dir.file("text.ppm");
  // The header promises 4 * 4 * 3 = 48 bytes and three follow, so the failure comes after the size
  // is already known. The last path in the list below is a folder.
  ASSERT_TRUE(write_file_atomically(truncated, "P6 4 4 255\nabc", error)) << error;
  ASSERT_TRUE(write_file_atomically(text, "not an image", error)) << error;
  for (const std::string &bad : {truncated, text, dir.file("missing.png"), dir.path}) {
    SCOPED_TRACE(bad);
    Fixture f;
    ImageFile whole, header;
    std::string want, got;
    EXPECT_FALSE(load_image_file(bad, whole, want));
    EXPECT_EQ(f.host.load_image(bad, {}, header, got), 0);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(f.host.images().empty());
  }
}

// Memory made unmapped and filled through its descriptor holds those bytes
// once mapped, and the unwritten rest reads as zeros; a write past its
// sealed size fails with a clear error.
TEST(SharedMemory, FilledThroughItsDescriptorThenMapped) {
  SharedMemory mem;
  std::string error;
  // Not a multiple of 4096, so the end of the memory lies inside a page.
  const size_t size = 3 * 4096 + 100;
  ASSERT_TRUE(mem.create("test", size, error, SharedMemory::Pages::kUnmapped)) << error;
  EXPECT_EQ(mem.data(), nullptr);
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + 1);
  // Bytes 4000 to 8999 cross the page borders at 4096 and 8192.
  ASSERT_TRUE(mem.write(4000, bytes.data(), bytes.size(), error)) << error;
  // Starts 10 bytes before the end and asks for 20, so half of it would lie outside.
  EXPECT_FALSE(mem.write(size - 10, bytes.data(), 20, error));
  EXPECT_EQ(error, std::string("cannot fill shared memory for the pixels: ") + strerror(EPERM));
  ASSERT_TRUE(mem.map(error)) << error;
  ASSERT_NE(mem.data(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(mem.data() + 4000, mem.data() + 9000), bytes);
  EXPECT_EQ(std::count(mem.data(), mem.data() + 4000, 0), 4000);
  // The refused write would have begun within this range with bytes that are not zero, so the
  // count also shows that no part of it was stored.
  EXPECT_EQ(std::count(mem.data() + 9000, mem.data() + size, 0), long(size - 9000));
}

// Saving straight from the tiles writes the bytes that saving the merged
// image writes, for tiles that cut rows and every type a format holds.
TEST(Session, SavingFromTilesMatchesSavingTheImage) {
  const struct {
    int type;
    const char *extension;
  } cases[] = {{KELO_RGB_IMAGE, "png"},   {KELO_RGBA_IMAGE, "png"}, {KELO_GRAY_IMAGE, "pgm"},
               {KELO_GRAYA_IMAGE, "tif"}, {KELO_RGB_IMAGE, "jpg"},  {KELO_RGB_IMAGE, "ppm"}};
  for (const int tile : {1, 7, 64}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.extension) + " type " + std::to_string(c.type) + " tile " +
                   std::to_string(tile));
      Fixture f(tile);
      f.add(c.type, 23, 9);
      const std::string from_tiles = f.home.file(std::string("tiles.") + c.extension);
      const std::string from_image = f.home.file(std::string("image.") + c.extension);
      std::string error;
      ASSERT_TRUE(f.host.save_image(f.image, from_tiles, {}, error)) << error;
      ASSERT_TRUE(save_image_file(from_image, f.host.image_file(f.image), error)) << error;
      std::string a, b;
      ASSERT_TRUE(read_whole_file(from_tiles, a, error)) << error;
      ASSERT_TRUE(read_whole_file(from_image, b, error)) << error;
      // Two empty files would compare equal as well, so this rules them out.
      EXPECT_FALSE(a.empty());
      EXPECT_EQ(a, b);
      ImageFile back;
      ASSERT_TRUE(load_image_file(from_tiles, back, error)) << error;
      // JPEG is lossy, so its pixels differ from the originals; the other formats must give them
      // back exactly.
      if (std::string(c.extension) != "jpg") {
        EXPECT_EQ(back.pixels, f.pixels.data);
      }
    }
  }
  std::string error;
  Fixture f;
  EXPECT_FALSE(f.host.save_image(999, f.home.file("x.png"), {}, error));
  EXPECT_EQ(error, "there is no image 999");
}

// The last save of an image writes what save_image writes and closes it,
// after a failed save too.
TEST(Session, SavingAndClosingWritesTheSameFileAndClosesTheImage) {
  for (const char *extension : {"ppm", "png"}) {
    SCOPED_TRACE(extension);
    Fixture f(7);
    f.add(KELO_RGB_IMAGE, 23, 9);
    const std::string kept = f.home.file(std::string("kept.") + extension);
    const std::string last = f.home.file(std::string("last.") + extension);
    std::string error, a, b;
    // This save has to come first, since the next one closes the image.
    ASSERT_TRUE(f.host.save_image(f.image, kept, {}, error)) << error;
    ASSERT_TRUE(f.host.save_and_close_image(f.image, last, {}, error)) << error;
    EXPECT_TRUE(f.host.images().empty());
    ASSERT_TRUE(read_whole_file(kept, a, error)) << error;
    ASSERT_TRUE(read_whole_file(last, b, error)) << error;
    EXPECT_EQ(a, b);
  }
  Fixture f;
  f.add(KELO_RGBA_IMAGE, 5, 5);
  std::string error;
  // The folder "no" does not exist, so the file cannot be written, but the image must be closed
  // all the same.
  EXPECT_FALSE(f.host.save_and_close_image(f.image, f.home.file("no/such/out.png"), {}, error));
  EXPECT_NE(error.find("no/such"), std::string::npos) << error;
  EXPECT_TRUE(f.host.images().empty());
  // f.image still holds the old id, which names nothing by now, so the call fails for the missing
  // image and not for the path.
  EXPECT_FALSE(f.host.save_and_close_image(f.image, f.home.file("x.png"), {}, error));
  EXPECT_EQ(error, "there is no image " + std::to_string(f.image));
}
