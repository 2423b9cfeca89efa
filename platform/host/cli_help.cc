/*
 * Builds the help texts from literals passed through _() and selects one by the command's name.
 * The texts are plain prose with no link to the parser, so option names, ranges and defaults are
 * written out by hand and have to be changed together with the code that enforces them. The
 * section on image files is kept in one helper because both run and convert accept those options.
 * Nothing is printed here; callers get a string and choose the stream.
 */
#include "cli_help.h"

#include "files/i18n.h"

namespace kelo::host {

// A new command needs an entry here, a line in overview_help and a branch in command_help. The
// three are not checked against each other, so a name missing from one of them shows up only when
// a user asks for it.
const std::vector<std::string> &command_names() {
  // A function-local static is built on the first call and lives until the program ends, so the
  // returned reference stays valid for callers that keep it.
  static const std::vector<std::string> names = {"run", "procedures", "install", "convert",
                                                 "open", "help"};
  return names;
}

std::string overview_help() {
  // The adjacent literals join into one string, so _() receives the whole overview as a single
  // message. Changing even one line changes that message, and a translation of it has to follow.
  // The column layout is made with spaces, and continuation lines repeat the indent of the
  // description column.
  return _("Usage: kelo COMMAND [ARGUMENTS...]\n"
           "\n"
           "Runs Kelo's image-filter plug-ins on image files.\n"
           "\n"
           "Commands:\n"
           "  run NAME -i IN [-o OUT] [OPTIONS] [PARAM=VALUE]...\n"
           "                       run the procedure NAME on the image IN\n"
           "  procedures [NAME]    list the procedures, or show everything one registered\n"
           "  install [PROGRAM...] query plug-in programs and record their procedures\n"
           "                       (default: every program in the plug-in folder)\n"
           "  convert IN OUT       load an image and save it in the format of OUT\n"
           "  open [IMAGE...]      open images in windows and run filters from their menu\n"
           "  help [COMMAND]       show this help, or the help of a command\n"
           "\n"
           "Options:\n"
           "  -h, --help           show this help (also after a command)\n"
           "  --version            show the program's, protocol's and library's versions\n"
           "\n"
           "Images: PNG, JPEG, netpbm (PBM, PGM, PPM, PAM), TIFF, WebP and GIF (read\n"
           "only). Exit status: 0 success, 1 failure, 2 calling error. KELO_HOME\n"
           "(default ~/.kelo) holds kelorc, the last values and the procedure records.\n"
           "Plug-ins are found in the installation's plug-in folder (or KELO_PLUGIN_DIR)\n"
           "and in the folders that kelorc's \"plug-in-path\" lists, separated by \";\".\n"
           "Run 'kelo help COMMAND' for more.\n");
}

namespace {

// The options of kelo run and kelo convert that say how files are read and written.
std::string file_options_help() {
  // The numbers repeat the limits in take_file_option: 0 to 9 for PNG, 1 to 100 for JPEG, 0 to 100
  // for WebP. The remark about TIFF holds because --jpeg-quality stores its value in two fields
  // there. The compression names are the same five that its table accepts, so a sixth would have
  // to be added in both places and in the error message that lists them.
  return _("Image files:\n"
           "  --strip                 write no metadata (ICC profile, EXIF, XMP, text);\n"
           "                          by default what the input carries is kept where\n"
           "                          the output format holds it\n"
           "  --auto-orient           turn the pixels upright as the EXIF orientation\n"
           "                          says before anything else (then orientation 1)\n"
           "  --png-compression N     zlib level 0 (fastest) to 9 (smallest); default 2\n"
           "  --jpeg-quality N        1 to 100 (default 95); also TIFF's JPEG compression\n"
           "  --webp-quality N        lossy WebP quality 0 to 100 (default 90)\n"
           "  --webp-lossless         lossless WebP\n"
           "  --tiff-compression C    none, lzw (default), deflate, packbits or jpeg\n");
}

}  // namespace

std::string command_help(const std::string &command) {
  // Names are compared exactly, so "Run" matches no branch and falls through to the empty string.
  // The text for run is three pieces, with the image file section between two messages; that
  // middle piece is a std::string, which is what lets + join them. The default tile size of 64
  // repeats kDefaultTileSize, and the exit statuses repeat the kExit constants. The tile range is
  // checked against kMinTileSize and kMaxTileSize, so the numbers printed here must follow those.
  if (command == "run")
    return _(
        "Usage: kelo run NAME -i IN [-o OUT] [OPTIONS] [PARAM=VALUE]...\n"
        "\n"
        "Runs the procedure NAME on the image IN and writes the result to OUT. Without\n"
        "-o nothing is written. The plug-in is queried first when it has no record or\n"
        "its program changed, so 'kelo install' is not needed.\n"
        "\n"
        "Parameters are given by name, as 'kelo procedures NAME' lists them; each is\n"
        "checked against its type: INT32 and INT8 integers, FLOAT decimals such as\n"
        "0.5, STRING text, COLOR as RRGGBB or #RRGGBB. In the default non-interactive\n"
        "mode every parameter must be given, once. The run mode, image and drawable\n"
        "are set by kelo.\n"
        "\n"
        "Options:\n"
        "  -i, --input IN          the image to work on (its one drawable is used)\n"
        "  -o, --output OUT        where to save the result; the format follows the\n"
        "                          extension (.png, .jpg, .jpeg, .ppm, .pgm, .pnm,\n"
        "                          .pam, .tif, .tiff, .webp)\n"
        "  --image EXTRA           open another image as well (for drawable menus);\n"
        "                          may be repeated\n"
        "  --interactive           show the plug-in's dialog (needs a display; no\n"
        "                          parameters: the dialog decides)\n"
        "  --last-values           run with the values the plug-in stored last time\n"
        "                          (no parameters)\n"
        "  --run-mode N            pass the run mode N (any integer) and any\n"
        "                          parameters unchanged, for testing\n"
        "  --selection X,Y,W,H     select a rectangle (clipped to the image);\n"
        "                          default: the whole image\n"
        "  --foreground RRGGBB     foreground colour (default 000000)\n"
        "  --background RRGGBB     background colour (default ffffff)\n"
        "  --gradient NAME         the active gradient (default: kelorc's \"gradient\",\n"
        "                          else the first one)\n"
        "  --tile-size N           tile width and height, 1 to 4096 (default 64, or\n"
        "                          KELO_TILE_SIZE)\n"
        "  --timeout SECONDS       stop a plug-in that runs longer (default 300; none\n"
        "                          with --interactive; 0 for no limit)\n"
        "  --journal FILE          write what the run did as JSON\n"
        "  --output-dir DIR        run on every -i IN (give -i once per file) and write\n"
        "                          each result to DIR under the input's file name\n"
        "  -j, --jobs N            with --output-dir: up to N plug-ins at once (default:\n"
        "                          the number of cores)\n"
        "  --overwrite             with --output-dir: replace results already in DIR\n"
        "  -h, --help              show this help\n"
        "\n") + file_options_help() + _(
        "\n"
        "Exit status: 0 success, 1 execution failure (the plug-in's, or an unreadable\n"
        "file, a crash, a timeout), 2 calling error (bad command line, unknown procedure\n"
        "or parameter, or the plug-in refused its parameters).\n"
        "\n"
        "Example:\n"
        "  kelo run plug_in_apply_canvas -i photo.png -o canvas.png direction=0 depth=4\n");
  if (command == "procedures")
    return _("Usage: kelo procedures [NAME]\n"
             "\n"
             "Without NAME, lists every known procedure with its menu path, sorted by name.\n"
             "With NAME, shows everything the procedure registered: blurb, help, credits,\n"
             "menu path, image types, kind, program, parameters (type, name, description)\n"
             "and return values.\n");
  // The rule about '/' is the one resolve_program applies: "blur" is taken from the plug-in
  // folder, while "./blur" is resolved from the current folder. The "plug-in-path" folders are
  // those left by plugin_path_folders, which drops relative or missing ones with a warning.
  if (command == "install")
    return _("Usage: kelo install [PROGRAM...]\n"
             "\n"
             "Starts each plug-in program to let it register its procedures, and records\n"
             "them in KELO_HOME. A PROGRAM without a '/' is looked up in the plug-in\n"
             "folder; without PROGRAM every program in the plug-in folder and in the\n"
             "folders of kelorc's \"plug-in-path\" is installed.\n"
             "Prints one line per procedure. A program that fails is reported and the\n"
             "others are still installed; the exit status is then 1.\n");
  // The shared section comes last here, so the first message ends with an empty line to set it
  // apart.
  if (command == "convert")
    return _("Usage: kelo convert [OPTIONS] IN OUT\n"
             "\n"
             "Loads the image IN and saves it to OUT, in the format of OUT's extension,\n"
             "keeping its type and metadata. OUT is written only when everything\n"
             "succeeded.\n"
             "\n") + file_options_help();
  // This text holds a bare percent sign in "100 %, f", so it must be printed as data, as
  // command_open does with fputs. Used as a printf format, the percent sign would start a
  // conversion.
  if (command == "open")
    return _("Usage: kelo open [IMAGE...]\n"
             "\n"
             "Opens each IMAGE in a window of its own (without IMAGE, an empty window\n"
             "offering File > Open). Drag on the image to select a rectangle; the Filters\n"
             "menu runs the installed plug-ins on it with their dialogs. Each result is\n"
             "one undo step of the pixels it changed; undo keeps at most\n"
             "KELO_UNDO_MEMORY MiB of them per window (default 256). The last values,\n"
             "kelorc and KELO_HOME are those of kelo run, read again before each run.\n"
             "\n"
             "Keys: + and - zoom in and out, 1 shows the image at 100 %, f fits it to\n"
             "the window (also Control and the mouse wheel); Control+F repeats the last\n"
             "filter with its last values, Shift+Control+F shows its dialog again.\n");
  // Keeps the promise that every name in command_names has a text, help itself included.
  if (command == "help")
    return _("Usage: kelo help [COMMAND]\n"
             "\n"
             "Shows the overview, or the help of COMMAND.\n");
  // None of the real texts is empty, so a caller can test the result with empty() to recognise an
  // unknown command without searching command_names first.
  return std::string();
}

}  // namespace kelo::host
