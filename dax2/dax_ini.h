// Two layers of ini files (a base file and an overlay searched first) read
// through getters with defaults, and the framework settings holder dax_config
// that the settings reader fills from them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ALLEGRO_CONFIG;
namespace gcn {
class Color;
class Font;
class Image;
}  // namespace gcn

// One ini layer: the loaded configuration (null when none), the path it was
// opened from (kept when loading failed, so that a write can create the file)
// and whether it changed since it was loaded or saved.
//
// The file holds "[section]" lines, "key=value" lines (blanks around key and
// value do not count), "#" comments and blank lines; a NUL byte ends its
// line. Any other line is reported once per process with its file and line
// ("zor.ini:5: ...") and skipped: the keys below it stay in the section
// before it, also when the line is a refused section header ("[name"
// without "]", "[]", "[name] text"). It is kept as a comment, so that
// saving the file loses none of the user's text.
class DaxIniFile {
public:
    DaxIniFile() = default;
    ~DaxIniFile();
    DaxIniFile(const DaxIniFile&) = delete;
    DaxIniFile& operator=(const DaxIniFile&) = delete;

    // Saves and drops the loaded configuration, then loads path (null:
    // closed). A missing file leaves no configuration but keeps the path.
    // Values set for path that no save has written yet are put back over
    // the file's and leave it dirty, so that closing it writes them.
    void open(const char* path);
    // Writes the configuration to its path when one is loaded, through a
    // temporary file beside it: a write that fails keeps the old file.
    // Returns whether the changes are on disk, and clears dirty then. A
    // write that fails is logged and, once for the changes made since the
    // last such report, told to the player; the file stays dirty and its
    // changes stay pending (daxIniPending) for the next save.
    bool save();
    // Makes an empty configuration for the remembered path.
    void create();

    ALLEGRO_CONFIG* config() const { return config_; }
    const std::string& path() const { return path_; }
    bool dirty() const { return dirty_; }
    // Why the last open loaded nothing: the errno of opening or reading the
    // file (ENOENT: it does not exist); 0 after a load or a close.
    int loadError() const { return load_error_; }
    // The line of the file that gave the key its value; 0 when the file did
    // not (the key is absent or was written since).
    int lineOf(const char* section, const char* key) const;
    // Sets a value and marks the file dirty; the key no longer has a line.
    void setValue(const char* section, const char* key, const char* text);

private:
    ALLEGRO_CONFIG* config_ = nullptr;
    std::string path_;
    bool dirty_ = false;
    int load_error_ = 0;
    std::map<std::pair<std::string, std::string>, int> lines_;
};

DaxIniFile& daxIniBase();
DaxIniFile& daxIniOverlay();

// Readers: the overlay first, then the base, then the default. A number
// must be the whole value (blanks around it aside): a whole number in int
// range, or a finite real. Anything else raises with the key's origin, e.g.
// "zor.ini:12: [menu] game_mini_size=big: expected a whole number".
int daxIniGetInt(const char* section, const char* key, int def);
float daxIniGetFloat(const char* section, const char* key, float def);
// The stored text, valid while its file stays open; def when not found.
const char* daxIniGetString(const char* section, const char* key, const char* def);

// Where a key's value comes from, for error messages: "<file>:<line>:
// [<section>] <key>=<value>" from the layer a read takes it from (without
// the line for a value written since loading); a value of more than 60
// bytes is cut there and ends in "...". A key no open file holds gives
// "[<section>] <key>", with "=<absent_value>" when one is given.
std::string daxIniKeyText(const char* section, const char* key, const char* absent_value = nullptr);
// Raises "<daxIniKeyText>: expected <expected>".
[[noreturn]] void daxIniRaiseBadValue(const char* section, const char* key, const char* expected);
// Why a file looked up on the search path was not found: "can't find file
// <name> in <search path>" (without the folders for an absolute name).
std::string daxFileNotFoundText(const std::string& name);
// The full path of a file that a setting names, looked up on the search
// path. When no folder holds it, raises "<origin>: " and the text of
// daxFileNotFoundText; origin says which setting gave the name
// (daxIniKeyText).
std::string daxFindSettingFile(const std::string& origin, const std::string& name);

// Writers: into the overlay (created for its path when needed), else the
// base; the file written is marked dirty.
void daxIniSetString(const char* section, const char* key, const char* text);
void daxIniSetInt(const char* section, const char* key, int value);

// Whether values set for the file at path have not reached it yet (its
// last save failed); they are written with its next save.
bool daxIniPending(const std::string& path);

// Opens the base file after closing (and saving) the overlay.
void daxIniOpenBase(const char* path);
// Opens the overlay; null closes it, saving it when dirty.
void daxIniOpenOverlay(const char* path);
// Saves the overlay and then the base when dirty.
void daxIniSaveAll();

// A colour of the settings: four 16-bit channels like the widgets' colour,
// which it turns into where the display part uses it (the settings reader
// stays free of widget code).
struct DaxColor {
    constexpr DaxColor(int red, int green, int blue, int alpha = 255)
        : r(static_cast<int16_t>(red)), g(static_cast<int16_t>(green)), b(static_cast<int16_t>(blue)),
          a(static_cast<int16_t>(alpha)) {}
    // Defined by the display part.
    operator gcn::Color() const;

    int16_t r;
    int16_t g;
    int16_t b;
    int16_t a;
};

// The window the settings ask for: [daxk] resolution, render and
// window_mode, each of the user's ini (dax_config's user folder and
// usr_ini_) over the base file. The program opens its window from it, and
// the world checker reads it as the program does, so that it refuses what
// the program would not start with.
struct DaxWindowSettings {
    // The screens are laid out for this much and more.
    static constexpr int kSmallestWidth = 640;
    static constexpr int kSmallestHeight = 480;

    int width = 1024;
    int height = 768;
    bool gl3 = false;         // render=gl
    bool fullscreen = false;  // window_mode=0

    // Reads them; the base ini must be open. A resolution smaller than the
    // smallest gives 1024 x 768 (logged). Raises "Can't get screen
    // resolution: <key>: expected two numbers, width and height, each from 1
    // to 32767" for a resolution that is not that, and the reader's error
    // for a window_mode that is no whole number.
    static DaxWindowSettings read();
};

// What the game loop takes from the settings: the console's place and
// timeouts ([daxk_debug], of the user's ini over the base file), the
// keyboard's repeat and the frame timing ([daxk] keyboard_repeat,
// [daxk_timers], of the base file). Read by the game loop and, as the
// loop reads them, by the world checker.
struct DaxLoopSettings {
    bool keyboard_repeat = true;
    int max_skip = 0;
    int rest_dur_ms = 1;
    int normal_fps = 0;
    int loop_display = 0;
    int loop_x = 0;
    int loop_y = -1;
    // In hundredths of a second; the error timeout is at least the
    // message timeout.
    int console_msg_timeout = 300;
    int console_err_timeout = 900;

    // Reads them over the values held, which are the defaults of the keys
    // that are not set; the base ini must be open. Raises the reader's error
    // for a value that is no whole number.
    void read();
};

// The files the settings name that the program loads as it starts and
// that only its display part can load: the four fonts (loaded right after
// the settings are read) and the background image (once the window is
// open). The program installs a hook that loads them as its start-up
// does, without a window, and drops them again; the world checker runs it
// at the same points of its reading of the settings, so that it refuses
// what the game would not start with, in the game's words.
enum class DaxStartupFiles { kFonts, kBackImage };
using DaxStartupFilesHook = void (*)(DaxStartupFiles files);
// Installs hook (null: none) and returns the one it replaces.
DaxStartupFilesHook daxSetStartupFilesHook(DaxStartupFilesHook hook);
// Loads files through the installed hook and drops them: raises what the
// program's start-up raises for them. Without a hook (a program of the
// headless libraries alone, as their tests) nothing is loaded and it
// returns false.
bool daxCheckStartupFiles(DaxStartupFiles files);

// The framework settings: names, directories, search path, colours, message
// and overlay placement, log filter and fonts. The fonts and the background
// image are widget objects the display part makes and releases; they are held
// as shared pointers so that the settings can drop them without knowing
// their types.
class DaxConfig {
public:
    DaxConfig();
    ~DaxConfig();
    DaxConfig(const DaxConfig&) = delete;
    DaxConfig& operator=(const DaxConfig&) = delete;

    // Reads every framework setting; the base ini must be open. The font
    // keys are read here, from the base file only; display creation then
    // loads the fonts they name. Raises the reader's error for a number
    // that is no whole number, and for a back_color or button_color that
    // is not three whole numbers from 0 to 255.
    void read();
    // Appends a directory to the search path unless it is already there.
    void addSearchDir(const std::string& dir);
    // Drops the fonts and the background image (before the display goes).
    // Defined by the display part.
    void releaseFonts();
    // The log filter: level <= debug_level_ and kind shares a bit with
    // debug_ltype_; always true for level 0 with kind 0.
    bool logEnabled(int level, int kind) const;
    // Reads the font keys of section daxk_fonts into the fields below.
    void readFontKeys();
    // Loads the four fonts from those keys (files on the search path) and
    // makes the default font the widgets' global font. Every error names the
    // key that gave the file (daxIniKeyText) and then says "can't find file
    // %s in <search path>", "can't load default font %s", "can't create
    // headline font from %s" or, for the system and overlay fonts, "can't
    // load font %s". Defined by the display part.
    void loadFonts();
    // Loads the background image [daxk] back_image of the base file names
    // (none when it is not set) from the search path, as the widgets'
    // images are loaded: sized from its header first, into a bitmap of the
    // current display (a memory bitmap without one). Every error names the
    // key and its value (daxIniKeyText). Defined by the display part.
    void loadBackImage();
    // The search path for messages: "a/, b/ or c/".
    std::string searchPathText() const;

    std::string exe_fullpath_;
    std::string long_name_;
    std::string shrt_name_;
    std::string version_;
    std::string window_title_;
    std::string log_path_;
    std::string language_ = "en";
    // The program's own folder (daxProgramDir): its base ini, language
    // file and bundled data folder, beside the program or where an install
    // put them.
    std::string exe_dir_;
    // The first shared data folder with the long name; the search path
    // has the data folders of the others after it.
    std::string second_dir_;
    std::string user_dir_;
    std::string save_dir_;
    std::string screenshot_dir_;
    std::string screenshot_suffix_ = "jpg";
    std::string usr_ini_ = "user.ini";
    std::string msg_ini_ = "msg.ini";
    std::string initial_loader_ = "initial_load.lua";
    std::string icon_loader_ = "load_icons.lua";
    std::vector<std::string> search_path_;
    // The data folder beside the program (app_data_dir), which holds the
    // program's own files, whatever the search path is set to (the world
    // checker searches the world's folder alone); empty without one.
    std::string program_data_dir_;
    DaxColor back_color_{10, 130, 20, 255};
    DaxColor button_color_{100, 150, 0, 255};
    std::shared_ptr<gcn::Image> back_image_;
    int msg_num_lines_ = 4;
    int msg_show_timeout_ = 20;
    int msg_show_x_ = 0;
    int msg_show_y_ = 0;
    int overlay_border_ = 4;
    int overlay_offset_ = 16;
    int console_show_ = 1;
    int debug_enable_ = 0;
    int debug_level_ = 1;
    int debug_ltype_ = 1;
    // Whether save_images may write the images a script registers
    // ([daxk_debug] export_images, 0 or 1, of user.ini read over zor.ini,
    // so zor.ini beside the program sets it too), and where: the user's
    // folder "exported_images/". A program that writes no files (the
    // world checker) leaves the folder empty: nothing is exported then.
    int image_export_ = 0;
    std::string image_export_dir_;
    // Font files and sizes of section daxk_fonts; display creation loads the
    // four fonts from them (tools and tests that only read settings get the
    // keys alone).
    std::string default_font_file_;
    int default_fontw_ = 20;
    int default_fonth_ = 20;
    std::string system_font_file_;
    int system_fontw_ = 10;
    int system_fonth_ = 10;
    std::string overlay_font_file_;
    int overlay_fontw_ = 10;
    int overlay_fonth_ = 10;

    std::shared_ptr<gcn::Font> default_font_;
    std::shared_ptr<gcn::Font> system_font_;
    std::shared_ptr<gcn::Font> overlay_font_;
    std::shared_ptr<gcn::Font> headline_font_;
};

extern DaxConfig dax_config;
