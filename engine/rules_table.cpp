// The catalogue's rows. The first table holds one rule per line: id, title,
// place, class, made by, undo, brand, command. The second holds the rules'
// longer texts in the same order, keyed by id; the two are joined and checked
// at compile time, so a row cannot be lost, reordered or mismatched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/rules.h"

namespace {

using sv = std::string_view;

// ---- places -------------------------------------------------------------

constexpr Place home(sv path) { return {.kind = Place::Home, .path = path}; }
// Builds a place for each direct child of home plus path, not the node itself. Like every helper
// here, it sets only its kind's fields and leaves the rest at the struct's defaults: empty views
// and launcher 0. That is the form the header promises and places_well_formed checks.
constexpr Place home_children(sv path) { return {.kind = Place::HomeChildren, .path = path}; }
// The markers span views one of the static marker arrays further down and holds no names of its
// own, so RULES keeps pointing at those arrays. A folder named `name` counts when any one of the
// markers sits beside it.
constexpr Place project(sv name, std::span<const sv> markers) {
    return {.kind = Place::Project, .name = name, .markers = markers};
}
// The extensions span views a static list such as ARCHIVE_EXTENSIONS. places_well_formed requires
// a relative folder and a non-empty list of lower-case names without dots.
constexpr Place archives(sv folder, std::span<const sv> extensions) {
    return {.kind = Place::Archives, .folder = folder, .extensions = extensions};
}
// Matches by two single names with no home prefix. RX-045 uses it, so a folder "webpack" counts
// wherever its direct parent is named exactly ".cache", subject to project_place.
constexpr Place nested(sv name, sv parent) { return {.kind = Place::Nested, .name = name, .parent = parent}; }
// Both paths are home-relative. For RX-033 the versions live under .pyenv/versions and the pin
// file that spares the version in use is .pyenv/version. For RX-034 the pin is .nvm/alias/default.
constexpr Place versions(sv folder, sv pin) { return {.kind = Place::Versions, .folder = folder, .pin = pin}; }
// The only helper whose path is absolute. The system rules RX-420 to RX-429 use it, except RX-426
// and RX-428, which are home places. places_well_formed requires the leading "/".
constexpr Place absolute(sv path) { return {.kind = Place::Absolute, .path = path}; }
// Carries only a launcher number. places_well_formed accepts STEAM alone, so a row with any other
// launcher value fails to compile.
constexpr Place steam_games(uint8_t launcher) { return {.kind = Place::SteamGames, .launcher = launcher}; }
// Needs no payload, since this kind covers the apps' web caches under .config as a whole.
// places_well_formed accepts it unconditionally.
constexpr Place app_web_caches() { return {.kind = Place::AppWebCaches}; }

// The launcher number for Steam, matching the header's "0 Steam". RX-350, the first row, is the
// one row that uses it.
constexpr uint8_t STEAM = 0;

// ---- markers and extensions ---------------------------------------------

constexpr sv CARGO_MANIFEST[] = {"Cargo.toml"};
// A node_modules folder counts beside any one of these six lock files. A package.json alone is not
// among RX-041's markers.
constexpr sv NODE_LOCK_FILES[] = {"package-lock.json", "pnpm-lock.yaml", "yarn.lock",
                                  "bun.lockb",         "bun.lock",       "npm-shrinkwrap.json"};
// Shared by RX-042, RX-043, RX-189, RX-190 and RX-191. So .next, .turbo, .svelte-kit, .nuxt and
// .parcel-cache all count beside a bare package.json.
constexpr sv PACKAGE_JSON[] = {"package.json"};
// Shared by the two Python environment rules: RX-044 for ".venv" and RX-187 for "venv". Any one of
// the four files marks the project.
constexpr sv PYTHON_PROJECT[] = {"pyproject.toml", "requirements.txt", "uv.lock", "poetry.lock"};
// RX-179 looks for a folder named "build" beside this file. RX-179 comes before RX-182 and RX-184
// in ROWS, so a "build" folder beside CMakeLists.txt and also pubspec.yaml or a Gradle script is
// kept by the CMake rule.
constexpr sv CMAKE_LISTS[] = {"CMakeLists.txt"};
constexpr sv PODFILE_LOCK[] = {"Podfile.lock"};
// Used by RX-181 for ".dart_tool" and by RX-182 for "build". The two rules share a marker but not
// a folder name.
constexpr sv PUBSPEC[] = {"pubspec.yaml"};
// Wider than GRADLE_BUILD. A ".gradle" folder also counts beside a settings file alone, while
// RX-184's "build" folder needs a build script.
constexpr sv GRADLE_PROJECT[] = {"settings.gradle", "settings.gradle.kts", "build.gradle", "build.gradle.kts"};
constexpr sv GRADLE_BUILD[] = {"build.gradle", "build.gradle.kts"};
// RX-185 ("target" beside pom.xml) comes after RX-040 ("target" beside Cargo.toml). A "target"
// folder beside both files is therefore kept as Rust build output.
constexpr sv MAVEN_POM[] = {"pom.xml"};
constexpr sv SWIFT_PACKAGE[] = {"Package.swift"};
constexpr sv TOX_INI[] = {"tox.ini"};
constexpr sv ANGULAR_JSON[] = {"angular.json"};
// Names compare as exact bytes, so the leading dot is part of the marker.
constexpr sv TERRAFORM_LOCK[] = {".terraform.lock.hcl"};
constexpr sv MIX_EXS[] = {"mix.exs"};
// Elixir splits its two rules: "_build" needs mix.exs, but "deps" needs mix.lock. In a project
// without a lock file, RX-194 can claim the build output while RX-195 claims nothing.
constexpr sv MIX_LOCK[] = {"mix.lock"};
// Used by RX-196 and RX-197, which differ only in the folder name, ".zig-cache" or "zig-cache".
constexpr sv BUILD_ZIG[] = {"build.zig"};
constexpr sv STACK_YAML[] = {"stack.yaml"};
constexpr sv CABAL_PROJECT[] = {"cabal.project"};

// Written in lower case and without the dot, as the Archives check demands. A child of Downloads
// named "photos.tar.gz" ends with "." and "gz", so a single entry covers compound endings.
constexpr sv ARCHIVE_EXTENSIONS[] = {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar"};

// ---- undo texts -----------------------------------------------------------

constexpr sv L = "Put it back from the Trash, or let the tool make it again.";
// S is used only by class 2 rows: models, the emulator devices, histories, the Downloads archives,
// Vagrant boxes and the children of .cache. Their undo names only the Trash.
constexpr sv S = "Put it back from the Trash.";
// The undo of the Managed rows (class 3). undo_empty_exactly_when_managed fails the build if any
// other row uses an empty undo, or if a class 3 row has a non-empty one.
constexpr sv NONE = "";

// ---- the rows -------------------------------------------------------------

struct Row {
    // The id is the rule's identity in stored data; the row's position becomes its index in RULES.
    // Position matters because the first rule claiming a node keeps it. For example, ".cache/yarn"
    // goes to RX-023 before RX-170, last in the table, can take it as a child of ".cache".
    sv id;
    sv title;
    Place place;
    // A raw number from 0 to 3 in RuleClass order: 0 Refills, 1 Rebuilds, 2 Costly, 3 Managed.
    // join_rows casts it, and the class-count assertion checks how many rows carry each value.
    uint8_t rule_class;
    sv made_by;
    // One of L, S or NONE; NONE exactly when rule_class is 3.
    sv undo;
    // Logo key, empty when the rule shows none. Several tools may share a key, such as "python"
    // for pip, uv, pyenv, tox and both environment rules.
    sv brand;
    // The owning tool's clean-up, shown and never run. It is empty when there is none, and
    // commands_plain rejects a space at either end.
    sv command;
};

// clang-format off
constexpr Row ROWS[] = {
    {"RX-350", "Steam game", steam_games(STEAM), 3, "Steam", NONE, "", ""},
    {"RX-400", "Thumbnails", home(".cache/thumbnails"), 0, "Your desktop", L, "", ""},
    {"RX-021", "npm cache", home(".npm/_cacache"), 0, "npm", L, "npm", "npm cache clean --force"},
    {"RX-023", "Yarn cache", home(".cache/yarn"), 0, "Yarn", L, "yarn", "yarn cache clean"},
    {"RX-024", "pip cache", home(".cache/pip"), 0, "pip", L, "python", "pip cache purge"},
    {"RX-025", "Gradle caches", home(".gradle/caches"), 0, "Gradle", L, "gradle", ""},
    {"RX-027", "Cargo registry", home(".cargo/registry"), 0, "Cargo", L, "rust", ""},
    {"RX-028", "uv cache", home(".cache/uv"), 0, "uv", L, "python", "uv cache clean"},
    {"RX-029", "Go build cache", home(".cache/go-build"), 0, "Go", L, "go", "go clean -cache"},
    {"RX-031", "Playwright browsers", home(".cache/ms-playwright"), 2, "Playwright", L, "", "npx playwright install"},
    {"RX-032", "Hugging Face downloads", home(".cache/huggingface"), 2, "Hugging Face", L, "", "hf cache delete"},
    {"RX-033", "Python version from pyenv", versions(".pyenv/versions", ".pyenv/version"), 2, "pyenv", L, "python", "pyenv uninstall"},
    {"RX-034", "Node version from nvm", versions(".nvm/versions/node", ".nvm/alias/default"), 2, "nvm", L, "nodedotjs", "nvm uninstall"},
    {"RX-104", "Bun cache", home(".bun/install/cache"), 0, "Bun", L, "bun", "bun pm cache rm"},
    {"RX-107", "Maven repository", home(".m2/repository"), 0, "Maven", L, "apachemaven", ""},
    {"RX-108", "Gradle distributions", home(".gradle/wrapper/dists"), 0, "Gradle", L, "gradle", ""},
    {"RX-109", "Dart and Flutter packages", home(".pub-cache/hosted"), 0, "Dart", L, "dart", "dart pub cache clean"},
    {"RX-110", "pnpm store", home(".local/share/pnpm/store"), 0, "pnpm", L, "pnpm", "pnpm store prune"},
    {"RX-111", "pnpm store", home(".pnpm-store"), 0, "pnpm", L, "pnpm", "pnpm store prune"},
    {"RX-112", "npx packages", home(".npm/_npx"), 0, "npm", L, "npm", ""},
    {"RX-113", "Corepack downloads", home(".cache/node/corepack"), 0, "Corepack", L, "nodedotjs", ""},
    {"RX-114", "Puppeteer browsers", home(".cache/puppeteer"), 2, "Puppeteer", L, "puppeteer", "npx puppeteer browsers install"},
    {"RX-115", "conda packages", home("miniconda3/pkgs"), 0, "conda", L, "anaconda", "conda clean --all"},
    {"RX-116", "conda packages", home("anaconda3/pkgs"), 0, "conda", L, "anaconda", "conda clean --all"},
    {"RX-117", "conda packages", home("miniforge3/pkgs"), 0, "conda", L, "anaconda", "conda clean --all"},
    {"RX-120", "LM Studio models", home_children(".lmstudio/models"), 2, "LM Studio", S, "", ""},
    {"RX-121", "LM Studio models", home_children(".cache/lm-studio/models"), 2, "LM Studio", S, "", ""},
    {"RX-122", "Ollama models", home(".ollama/models"), 2, "Ollama", S, "ollama", "ollama rm"},
    {"RX-123", "PyTorch downloads", home(".cache/torch"), 2, "PyTorch", L, "pytorch", ""},
    {"RX-124", "Whisper models", home(".cache/whisper"), 2, "Whisper", L, "", ""},
    {"RX-126", "Android emulator", home_children(".android/avd"), 2, "Android Studio", S, "android", ""},
    {"RX-130", "Claude Code history", home_children(".claude/projects"), 2, "Claude Code", S, "claude", ""},
    {"RX-131", "Codex history", home(".codex/sessions"), 2, "Codex", S, "openai", ""},
    {"RX-132", "Grok CLI history", home(".grok/sessions"), 2, "Grok CLI", S, "", ""},
    {"RX-134", "Chrome component downloads", home(".config/google-chrome/component_crx_cache"), 0, "Google Chrome", L, "googlechrome", ""},
    {"RX-135", "Chrome model store", home(".config/google-chrome/optimization_guide_model_store"), 0, "Google Chrome", L, "googlechrome", ""},
    {"RX-136", "Chrome Live Caption languages", home(".config/google-chrome/SODALanguagePacks"), 2, "Google Chrome", L, "googlechrome", ""},
    {"RX-040", "Rust build output", project("target", CARGO_MANIFEST), 1, "Cargo", L, "rust", "cargo clean"},
    {"RX-041", "Installed packages", project("node_modules", NODE_LOCK_FILES), 1, "npm", L, "npm", "npm install"},
    {"RX-042", "Next.js build output", project(".next", PACKAGE_JSON), 1, "Next.js", L, "nextdotjs", ""},
    {"RX-043", "Turborepo cache", project(".turbo", PACKAGE_JSON), 0, "Turborepo", L, "", ""},
    {"RX-044", "Python environment", project(".venv", PYTHON_PROJECT), 1, "Python", L, "python", ""},
    {"RX-045", "Webpack build cache", nested("webpack", ".cache"), 1, "webpack", L, "webpack", ""},
    {"RX-100", "Deno cache", home(".cache/deno"), 0, "Deno", L, "deno", "deno clean"},
    {"RX-101", "node-gyp headers", home(".cache/node-gyp"), 0, "node-gyp", L, "nodedotjs", ""},
    {"RX-102", "Electron downloads", home(".cache/electron"), 0, "Electron", L, "electron", ""},
    {"RX-051", "Chrome's on-device AI model", home(".config/google-chrome/OptGuideOnDeviceModel"), 2, "Google Chrome", L, "googlechrome", ""},
    {"RX-179", "CMake build output", project("build", CMAKE_LISTS), 1, "CMake", L, "cmake", ""},
    {"RX-180", "CocoaPods pods", project("Pods", PODFILE_LOCK), 1, "CocoaPods", L, "cocoapods", "pod install"},
    {"RX-181", "Dart tool output", project(".dart_tool", PUBSPEC), 1, "Dart", L, "dart", "dart pub get"},
    {"RX-182", "Flutter build output", project("build", PUBSPEC), 1, "Flutter", L, "flutter", "flutter clean"},
    {"RX-183", "Gradle project cache", project(".gradle", GRADLE_PROJECT), 1, "Gradle", L, "gradle", ""},
    {"RX-184", "Gradle build output", project("build", GRADLE_BUILD), 1, "Gradle", L, "gradle", "gradle clean"},
    {"RX-185", "Maven build output", project("target", MAVEN_POM), 1, "Maven", L, "apachemaven", "mvn clean"},
    {"RX-186", "Swift package build", project(".build", SWIFT_PACKAGE), 1, "Swift Package Manager", L, "swift", "swift package clean"},
    {"RX-187", "Python environment", project("venv", PYTHON_PROJECT), 1, "Python", L, "python", ""},
    {"RX-188", "tox environments", project(".tox", TOX_INI), 1, "tox", L, "python", ""},
    {"RX-189", "SvelteKit output", project(".svelte-kit", PACKAGE_JSON), 1, "SvelteKit", L, "svelte", ""},
    {"RX-190", "Nuxt output", project(".nuxt", PACKAGE_JSON), 1, "Nuxt", L, "nuxtdotjs", ""},
    {"RX-191", "Parcel cache", project(".parcel-cache", PACKAGE_JSON), 1, "Parcel", L, "", ""},
    {"RX-192", "Angular cache", project(".angular", ANGULAR_JSON), 1, "Angular", L, "angular", ""},
    {"RX-193", "Terraform providers", project(".terraform", TERRAFORM_LOCK), 1, "Terraform", L, "terraform", "terraform init"},
    {"RX-194", "Elixir build output", project("_build", MIX_EXS), 1, "Elixir", L, "elixir", "mix clean"},
    {"RX-195", "Elixir dependencies", project("deps", MIX_LOCK), 1, "Elixir", L, "elixir", "mix deps.get"},
    {"RX-196", "Zig cache", project(".zig-cache", BUILD_ZIG), 1, "Zig", L, "zig", ""},
    {"RX-197", "Zig cache", project("zig-cache", BUILD_ZIG), 1, "Zig", L, "zig", ""},
    {"RX-198", "Stack build output", project(".stack-work", STACK_YAML), 1, "Stack", L, "haskell", "stack clean"},
    {"RX-199", "Cabal build output", project("dist-newstyle", CABAL_PROJECT), 1, "Cabal", L, "haskell", "cabal clean"},
    {"RX-137", "App web cache", app_web_caches(), 0, "The app", L, "", ""},
    {"RX-420", "Journal logs", absolute("/var/log/journal"), 3, "systemd", NONE, "", "journalctl --vacuum-time=2weeks"},
    {"RX-421", "APT package cache", absolute("/var/cache/apt/archives"), 3, "APT", NONE, "", "sudo apt-get clean"},
    {"RX-422", "DNF package cache", absolute("/var/cache/dnf"), 3, "DNF", NONE, "", "sudo dnf clean packages"},
    {"RX-423", "Pacman package cache", absolute("/var/cache/pacman/pkg"), 3, "pacman", NONE, "", "sudo paccache -r"},
    {"RX-424", "Snap revisions", absolute("/var/lib/snapd/snaps"), 3, "snapd", NONE, "", "snap list --all"},
    {"RX-425", "Flatpak runtimes", absolute("/var/lib/flatpak"), 3, "Flatpak", NONE, "", "flatpak uninstall --unused"},
    {"RX-426", "Flatpak runtimes", home(".local/share/flatpak"), 3, "Flatpak", NONE, "", "flatpak uninstall --user --unused"},
    {"RX-427", "Docker data", absolute("/var/lib/docker"), 3, "Docker", NONE, "", "docker system prune"},
    {"RX-428", "Podman data", home(".local/share/containers"), 3, "Podman", NONE, "", "podman system prune"},
    {"RX-429", "Crash dumps", absolute("/var/lib/systemd/coredump"), 3, "systemd", NONE, "", "coredumpctl list"},
    {"RX-160", "Archive", archives("Downloads", ARCHIVE_EXTENSIONS), 2, "You", S, "", ""},
    {"RX-167", "Colima machines", home(".colima"), 3, "Colima", NONE, "", "colima prune"},
    {"RX-168", "Vagrant box", home_children(".vagrant.d/boxes"), 2, "Vagrant", S, "vagrant", "vagrant box prune"},
    {"RX-170", "Program cache", home_children(".cache"), 2, "A program", S, "", ""},
};
// clang-format on

// ---- the texts ------------------------------------------------------------

struct Words {
    // Must equal the id of the ROWS entry at the same position; words_line_up compares them pair
    // by pair.
    sv id;
    // Must be a sentence ending in a full stop, as words_line_up checks.
    sv why;
    // Must end in a full stop too.
    sv changes;
    // Must not be empty; nothing else about it is checked.
    sv source;
};

// Kept apart from ROWS so each line of ROWS stays one rule. Entry i belongs to ROWS[i], so a new
// rule needs its row and its texts at the same position in both tables, or words_line_up fails the
// build.
constexpr Words WORDS[] = {
    {"RX-350",
     "A game Steam installed. Steam installs it again from your library whenever you want to play it.",
     "Uninstall it in Steam, or move it to another drive in Steam's Settings, Storage. Saves in Steam Cloud stay "
     "there.",
     "Steam Support, uninstalling and moving games"},
    {"RX-400",
     "Small previews of your pictures and documents, drawn for your file manager. Your desktop draws them again "
     "when you open a folder.",
     "Folders of pictures show their previews a little later the first time you open them.",
     "freedesktop.org Thumbnail Managing Standard, the thumbnail folder"},
    {"RX-021", "npm refills it as packages are installed.", "The next install of each package downloads it again.",
     "npm docs, npm-cache"},
    {"RX-023", "Yarn refills it as packages are installed.", "The next install of each package downloads it again.",
     "Yarn docs, yarn cache"},
    {"RX-024", "pip keeps the packages it downloads here and fetches them again when one is missing.",
     "The next install of each package downloads it again.", "pip docs, caching"},
    {"RX-025", "Gradle keeps downloaded dependencies and build results here and fetches or builds them again as needed.",
     "The next build of each project downloads its dependencies again and takes longer.",
     "Gradle docs, the Gradle user home"},
    {"RX-027",
     "Cargo keeps the index and the source of every crate it downloads here and fetches them again when a build "
     "needs them.",
     "The next build of each project downloads its crates again.", "The Cargo Book, Cargo home"},
    {"RX-028", "uv refills it as packages are installed.", "The next install of each package downloads it again.",
     "uv docs, caching"},
    {"RX-029", "Go keeps compiled packages here to speed up builds and compiles them again when they are missing.",
     "The next build of each project takes longer, once.", "Go docs, build and test caching"},
    {"RX-031", "The browsers Playwright downloaded to run your tests. It installs them again with one command.",
     "Playwright tests fail until you install the browsers again.", "Playwright docs, browsers"},
    {"RX-032",
     "Models and data sets you downloaded from Hugging Face. They download again when a program asks for them.",
     "The next use of each model downloads it again, which can take a long time.",
     "Hugging Face Hub docs, managing the cache"},
    {"RX-033",
     "pyenv installs this version again with one command. Packages installed straight into it are not part of "
     "that, so list them first (pip freeze) if you want them back.",
     "Anything that picks this version through pyenv stops working until it is installed again.",
     "pyenv docs, pyenv install and pyenv uninstall"},
    {"RX-034",
     "nvm installs this Node.js version again with one command. Packages installed globally into it are not part "
     "of that, so list them first (npm ls -g) if you want them back.",
     "Anything that picks this version through nvm stops working until it is installed again.",
     "nvm docs, nvm install and nvm uninstall"},
    {"RX-104", "Bun refills it as packages are installed.", "The next install of each package downloads it again.",
     "Bun docs, the global cache"},
    {"RX-107",
     "Maven downloads every dependency and plugin into this local repository and fetches them again when a build "
     "needs them.",
     "The next build of each project downloads its dependencies again. Anything you installed here yourself has "
     "to be built again.",
     "Maven docs, introduction to repositories"},
    {"RX-108",
     "The Gradle versions that the Gradle wrapper downloaded. The wrapper downloads the one a project needs again "
     "when it runs.",
     "The next build of each project downloads its Gradle version again.", "Gradle docs, the Gradle wrapper"},
    {"RX-109", "Dart and Flutter keep the packages they download here and fetch them again when a project needs them.",
     "The next dart pub get or flutter pub get downloads each package again.", "Dart docs, the system package cache"},
    {"RX-110", "pnpm keeps one copy of every package here and downloads what is missing again on the next install.",
     "The next install of each package downloads it again.", "pnpm docs, pnpm store"},
    {"RX-111", "pnpm keeps one copy of every package here and downloads what is missing again on the next install.",
     "The next install of each package downloads it again.", "pnpm docs, pnpm store"},
    {"RX-112", "npx keeps the packages it downloads to run commands here and downloads them again when needed.",
     "The next npx command of each package downloads it again.", "npm docs, npx"},
    {"RX-113",
     "Corepack keeps the package manager versions it downloads here and fetches them again when a project asks for "
     "one.",
     "The next use of each package manager version downloads it again.", "Node.js docs, Corepack"},
    {"RX-114", "The browsers Puppeteer downloaded to drive. It installs them again with one command.",
     "Scripts that use Puppeteer fail until you install the browsers again.", "Puppeteer docs, browser management"},
    {"RX-115", "conda keeps the packages it downloads here and fetches them again when an install needs them.",
     "The next install of each package downloads it again.", "conda docs, conda clean"},
    {"RX-116", "conda keeps the packages it downloads here and fetches them again when an install needs them.",
     "The next install of each package downloads it again.", "conda docs, conda clean"},
    {"RX-117", "conda keeps the packages it downloads here and fetches them again when an install needs them.",
     "The next install of each package downloads it again.", "conda docs, conda clean"},
    {"RX-120",
     "A model you downloaded in LM Studio. Models can take many gigabytes, and LM Studio downloads one again only "
     "when you ask.",
     "LM Studio no longer lists this model until you download it again.", "LM Studio docs, managing models"},
    {"RX-121",
     "A model you downloaded in LM Studio. Models can take many gigabytes, and LM Studio downloads one again only "
     "when you ask.",
     "LM Studio no longer lists this model until you download it again.", "LM Studio docs, managing models"},
    {"RX-122",
     "The models Ollama pulled. Each can take many gigabytes, and Ollama pulls one again only when you ask.",
     "Ollama no longer runs these models until you pull them again.", "Ollama docs, ollama pull and ollama rm"},
    {"RX-123", "Model weights PyTorch downloaded through torch.hub. They download again when a program loads them.",
     "The next use of each model downloads it again.", "PyTorch docs, torch.hub"},
    {"RX-124", "Speech models Whisper downloaded. Each downloads again the next time you use it.",
     "The next transcription with each model downloads it again first.", "Whisper docs, available models"},
    {"RX-126",
     "A virtual device of the Android emulator with its own copy of the system and its data. You can make a new "
     "one in Android Studio's Device Manager.",
     "The emulator no longer lists this device, and the apps and data inside it are gone.",
     "Android Studio docs, creating and managing virtual devices"},
    {"RX-130", "Saved conversations of one of your projects in Claude Code, kept so you can look back or resume them.",
     "You can no longer resume or look back at these conversations.", "Claude Code docs, settings"},
    {"RX-131", "Saved sessions of Codex, kept so you can look back or resume them.",
     "You can no longer resume or look back at these sessions.", "Codex docs, configuration"},
    {"RX-132", "Saved sessions of Grok CLI, kept so you can look back or resume them.",
     "You can no longer resume or look back at these sessions.", "Grok CLI docs, sessions"},
    {"RX-134", "Chrome keeps downloaded copies of its components here and downloads them again when it needs them.",
     "Chrome downloads some components again in the background. Quit Chrome first.",
     "Chromium docs, the component updater"},
    {"RX-135", "Chrome keeps the models of its optimization guide here and downloads them again as it runs.",
     "Some of Chrome's smart features wait until it downloads the models again. Quit Chrome first.",
     "Chromium docs, the optimization guide"},
    {"RX-136",
     "Speech models Chrome downloaded for Live Caption. Chrome downloads a language again when you turn Live "
     "Caption on for it.",
     "Live Caption stops working until Chrome downloads the language again. Quit Chrome first.",
     "Chrome Help, using Live Caption"},
    {"RX-040", "Cargo builds this folder again from the project's source.",
     "The next build of the project starts from scratch and takes longer.", "The Cargo Book, cargo clean"},
    {"RX-041", "Your package manager installs this folder again from package.json.",
     "Run your package manager's install before the project runs again.", "npm docs, npm install"},
    {"RX-042", "Next.js builds this folder again when you run the development server or a build.",
     "The next build or start of the development server takes longer, once.", "Next.js docs, next build"},
    {"RX-043", "Turborepo keeps the results of earlier tasks here and runs the tasks again when a result is missing.",
     "The next run of each task does the full work again.", "Turborepo docs, caching"},
    {"RX-044", "A virtual environment made from the project's own requirements. You can make it again with one command.",
     "Make the environment again and install the project's packages before the project runs again.",
     "Python docs, venv"},
    {"RX-045", "webpack keeps its build cache here and fills it again on the next build.",
     "The next build of the project takes longer, once.", "webpack docs, cache"},
    {"RX-100", "Deno keeps downloaded modules and compiled code here and fetches them again when a program needs them.",
     "The next run of each program downloads its modules again.", "Deno docs, deno clean"},
    {"RX-101", "The Node.js headers node-gyp downloads to build native add-ons. It downloads them again when needed.",
     "The next install of a package with a native add-on downloads the headers again.", "node-gyp docs, devdir"},
    {"RX-102", "Copies of Electron that the Electron tools downloaded. They download again when a project needs them.",
     "The next install of each Electron project downloads Electron again.", "Electron docs, installation"},
    {"RX-051",
     "Chrome downloads this model for its built-in AI features. It comes back on its own unless on-device AI is "
     "turned off in Chrome (the GenAILocalFoundationalModelSettings policy).",
     "Chrome's on-device AI features stop working until it downloads the model again. Quit Chrome first.",
     "Chrome Enterprise policy list, GenAILocalFoundationalModelSettings"},
    {"RX-179", "CMake makes this build folder again from the project's CMakeLists.txt.",
     "Configure and build the project again before you run it. The first build takes longer.",
     "CMake docs, build trees"},
    {"RX-180", "CocoaPods installs this folder again from the project's Podfile.lock.",
     "Run pod install before the project builds again.", "CocoaPods guides, pod install"},
    {"RX-181", "Dart makes this folder again from the project's pubspec.yaml.",
     "Run dart pub get before the project runs again.", "Dart docs, dart pub get"},
    {"RX-182", "Flutter builds this folder again from the project's source.",
     "The next build of the project starts from scratch and takes longer.", "Flutter docs, flutter clean"},
    {"RX-183", "Gradle keeps this project's own caches here and makes them again on the next build.",
     "The next build of the project takes longer, once.", "Gradle docs, the project cache folder"},
    {"RX-184", "Gradle builds this folder again from the project's source.",
     "The next build of the project starts from scratch and takes longer.", "Gradle docs, the clean task"},
    {"RX-185", "Maven builds this folder again from the project's source.",
     "The next build of the project starts from scratch and takes longer.", "Maven docs, the clean plugin"},
    {"RX-186", "Swift Package Manager builds this folder again from the project's Package.swift.",
     "The next build of the project starts from scratch and takes longer.",
     "Swift Package Manager docs, swift package clean"},
    {"RX-187", "A virtual environment made from the project's own requirements. You can make it again with one command.",
     "Make the environment again and install the project's packages before the project runs again.",
     "Python docs, venv"},
    {"RX-188", "tox makes these test environments again from tox.ini.",
     "The next tox run makes the environments again and takes longer.", "tox docs, configuration"},
    {"RX-189", "SvelteKit makes this folder again when you run the development server or a build.",
     "The next build or start of the development server takes longer, once.", "SvelteKit docs, project structure"},
    {"RX-190", "Nuxt makes this folder again when you run the development server or a build.",
     "The next build or start of the development server takes longer, once.", "Nuxt docs, the .nuxt folder"},
    {"RX-191", "Parcel keeps its build cache here and fills it again on the next build.",
     "The next build of the project takes longer, once.", "Parcel docs, caching"},
    {"RX-192", "Angular CLI keeps its build cache here and fills it again on the next build.",
     "The next build of the project takes longer, once.", "Angular docs, the build cache"},
    {"RX-193",
     "Terraform downloads the providers and modules of this configuration here. terraform init downloads them "
     "again from the lock file.",
     "Run terraform init before the next plan or apply.", "Terraform docs, terraform init"},
    {"RX-194", "Mix builds this folder again from the project's source.",
     "The next compile of the project starts from scratch and takes longer.", "Elixir docs, mix clean"},
    {"RX-195", "Mix fetches these dependencies again from the project's mix.lock.",
     "Run mix deps.get before the project compiles again.", "Elixir docs, mix deps.get"},
    {"RX-196", "Zig keeps its build cache here and fills it again on the next build.",
     "The next build of the project takes longer, once.", "Zig docs, the build system"},
    {"RX-197", "Zig keeps its build cache here and fills it again on the next build.",
     "The next build of the project takes longer, once.", "Zig docs, the build system"},
    {"RX-198", "Stack builds this folder again from the project's source.",
     "The next build of the project starts from scratch and takes longer.", "Stack docs, stack clean"},
    {"RX-199", "Cabal builds this folder again from the project's source.",
     "The next build of the project starts from scratch and takes longer.", "Cabal docs, cabal clean"},
    {"RX-137", "Chromium and Electron apps keep their web caches here and make them again as they run.",
     "The app loads some pages and images again, once. Quit the app first.", "Chromium docs, the disk cache"},
    {"RX-420",
     "Logs systemd keeps for every service and boot. It trims them by its own size limit, which can be several "
     "gigabytes.",
     "Older logs are gone after a vacuum; recent ones stay.", "systemd journald.conf, SystemMaxUse"},
    {"RX-421", "Package files APT downloaded for installs and upgrades. APT keeps them until it is told to clean.",
     "Packages you install again are downloaded again.", "apt-get manual, clean"},
    {"RX-422", "Package files DNF downloaded. DNF keeps them while its keepcache setting is on.",
     "Packages you install again are downloaded again.", "dnf manual, clean"},
    {"RX-423",
     "Every package version pacman downloaded. It keeps them all unless told otherwise, so old versions pile up.",
     "Going back to a removed version means downloading it again.", "pacman manual, cleaning the package cache"},
    {"RX-424", "Snap packages with their earlier revisions, which snapd keeps so you can go back to them.",
     "You can no longer revert a snap to a revision that is gone.", "Snap docs, refresh.retain"},
    {"RX-425",
     "Apps and runtimes installed with Flatpak for everyone on this computer. Flatpak removes the runtimes that "
     "no app uses when you ask it to.",
     "Unused runtimes are gone after the clean-up; installed apps stay.", "Flatpak docs, flatpak uninstall"},
    {"RX-426",
     "Apps and runtimes you installed with Flatpak for yourself. Flatpak removes the runtimes that no app uses "
     "when you ask it to.",
     "Unused runtimes are gone after the clean-up; installed apps stay.", "Flatpak docs, flatpak uninstall"},
    {"RX-427",
     "Images, containers, volumes and build cache that Docker keeps. Docker removes what nothing uses when you ask "
     "it to.",
     "Stopped containers, unused images and build cache are gone after a prune; running containers stay.",
     "Docker docs, docker system prune"},
    {"RX-428",
     "Images, containers and volumes that Podman keeps for you. Podman removes what nothing uses when you ask it "
     "to.",
     "Stopped containers and unused images are gone after a prune; running containers stay.",
     "Podman docs, podman system prune"},
    {"RX-429", "Memory dumps systemd saved when programs crashed. It trims them by its own size limits.",
     "You can no longer examine the crashes whose dumps are gone.", "systemd coredump.conf, MaxUse"},
    {"RX-160", "An archive you downloaded. Once it is unpacked, the archive is a second copy of what is in it.",
     "You would download it again if you need the archive itself.", "Your Downloads folder"},
    {"RX-167", "The virtual machines of Colima with their container images and data. Colima manages their disks.",
     "Cached downloads are gone after a prune; your machines stay.", "Colima docs, colima prune"},
    {"RX-168", "A base box Vagrant downloaded to make machines from. Vagrant downloads it again when a machine needs it.",
     "The next vagrant up of a machine that uses this box downloads it again.", "Vagrant docs, vagrant box prune"},
    {"RX-170",
     "A program keeps its cache here. Most programs make their cache again as they run, but some keep things here "
     "that take time to get back.",
     "The program that made it may start slower or fetch things again. Quit the app first.",
     "freedesktop.org base directories, the cache home"},
};

// ---- compile-time checks ----------------------------------------------------

constexpr size_t count_class(uint8_t c) {
    // Counts the rows whose class equals c; the comparison below adds 1 for a match and 0
    // otherwise.
    size_t n = 0;
    for (const Row& r : ROWS) n += r.rule_class == c;
    return n;
}

// ASCII digits only, with no locale involved.
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the exact shape "RX-" plus three ASCII digits: "RX-021" passes, "RX-21" fails on length,
// and "rx-021" fails on the prefix. The order of ids is not checked; RX-350 comes first.
constexpr bool ids_well_formed() {
    for (const Row& r : ROWS) {
        const sv& id = r.id;
        // The size test comes first and the tests short-circuit, so the reads at positions 3 to 5
        // stay inside the string.
        if (id.size() != 6 || !id.starts_with("RX-") || !is_digit(id[3]) || !is_digit(id[4]) || !is_digit(id[5]))
            return false;
    }
    return true;
}

// Compares every pair once, at compile time. With 83 rows that is 83·82/2 = 3403 comparisons.
constexpr bool ids_unique() {
    for (size_t i = 0; i < std::size(ROWS); ++i)
        for (size_t j = i + 1; j < std::size(ROWS); ++j)
            if (ROWS[i].id == ROWS[j].id) return false;
    return true;
}

// Class 3 is RuleClass::Managed. The check works both ways: a class 3 row with an undo text fails,
// and so does a row of another class with an empty one.
constexpr bool undo_empty_exactly_when_managed() {
    for (const Row& r : ROWS)
        if (r.undo.empty() != (r.rule_class == 3)) return false;
    return true;
}

// Home-relative paths must be non-empty and have no leading "/", so a Home place can never stand
// for home itself. ".cache/pip" passes, while "" and "/var" fail.
constexpr bool relative(sv p) { return !p.empty() && p.front() != '/'; }
// Requires a leading "/", as in "/var/cache/dnf"; an empty path fails.
constexpr bool absolute_path(sv p) { return !p.empty() && p.front() == '/'; }
// An empty list fails, and so does a list holding an empty name.
constexpr bool has_names(std::span<const sv> list) {
    if (list.empty()) return false;
    for (sv s : list)
        if (s.empty()) return false;
    return true;
}
// Rejects a dot or an ASCII capital anywhere. An empty list passes here, so places_well_formed
// pairs this check with has_names.
constexpr bool lower_without_dot(std::span<const sv> list) {
    for (sv s : list)
        for (char c : s)
            if (c == '.' || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

// Each place carries its kind's payload, in the form the matcher expects.
constexpr bool places_well_formed() {
    // Looks only at the fields of each place's own kind; fields of other kinds are not checked
    // here.
    for (const Row& r : ROWS) {
        const Place& p = r.place;
        bool ok = false;
        // kind is a plain uint8_t, so the switch sees any number, not only the enumerators.
        switch (p.kind) {
            case Place::Home:
            // Both kinds take the same payload: a non-empty home-relative path.
            case Place::HomeChildren: ok = relative(p.path); break;
            // A project place needs a folder name and at least one marker, none of them empty.
            case Place::Project: ok = !p.name.empty() && has_names(p.markers); break;
            case Place::Archives:
                // "Downloads" passes as relative, and each extension must be lower case without a
                // dot.
                ok = relative(p.folder) && has_names(p.extensions) && lower_without_dot(p.extensions);
                break;
            // Both names must be present; only emptiness is checked.
            case Place::Nested: ok = !p.name.empty() && !p.parent.empty(); break;
            // The versions folder and its pin file must both be home-relative.
            case Place::Versions: ok = relative(p.folder) && relative(p.pin); break;
            case Place::Absolute: ok = absolute_path(p.path); break;
            // Only the Steam launcher number is accepted.
            case Place::SteamGames: ok = p.launcher == STEAM; break;
            case Place::AppWebCaches: ok = true; break;
            // Catches the reserved numbers 7, 9, 10, 12 and 13 and every value above 13, so no row
            // can carry them.
            default: ok = false; break;  // reserved kinds carry no rule
        }
        if (!ok) return false;
    }
    return true;
}

// An empty text fails, since it has no last character.
constexpr bool ends_with_full_stop(sv s) { return !s.empty() && s.back() == '.'; }

// Checks the counts first, so WORDS[i] below stays within WORDS. A missing or swapped entry fails
// on the id comparison at its position.
constexpr bool words_line_up() {
    if (std::size(WORDS) != std::size(ROWS)) return false;
    for (size_t i = 0; i < std::size(ROWS); ++i) {
        const Words& w = WORDS[i];
        if (w.id != ROWS[i].id) return false;
        // Both texts must be sentences ending in a full stop; the source only has to be present.
        if (!ends_with_full_stop(w.why) || !ends_with_full_stop(w.changes) || w.source.empty()) return false;
    }
    return true;
}

// Empty commands are allowed and skipped. Only an ASCII space at either end fails, so "npm cache
// clean --force" passes and "pod install " would not.
constexpr bool commands_plain() {
    for (const Row& r : ROWS) {
        if (r.command.empty()) continue;
        if (r.command.front() == ' ' || r.command.back() == ' ') return false;
    }
    return true;
}

// Ties the table's length to the header's RULE_COUNT. join_rows can then index ROWS up to
// RULE_COUNT, and words_line_up gives WORDS the same length.
static_assert(std::size(ROWS) == rules::RULE_COUNT, "the catalogue holds 83 rules");
static_assert(ids_well_formed(), "ids read RX- and three digits");
static_assert(ids_unique(), "ids are unique");
// 26 + 26 + 19 + 12 = 83, so every row has a class from 0 to 3. Adding a row, or moving one
// between classes, means updating these counts.
static_assert(count_class(0) == 26 && count_class(1) == 26 && count_class(2) == 19 && count_class(3) == 12,
              "class counts are 26, 26, 19 and 12");
static_assert(undo_empty_exactly_when_managed(), "undo is empty exactly for rules of class 3");
// Fails the build if any row's place lacks its kind's payload or uses a reserved kind.
static_assert(places_well_formed(), "every place carries its kind's payload");
static_assert(words_line_up(), "texts follow the rows, id by id");
static_assert(commands_plain(), "commands are trimmed");

// Joins ROWS[i] and WORDS[i] into one Rule at index i. The assertions above guarantee both tables
// have RULE_COUNT entries in the same id order, so position i is the same rule in both.
constexpr std::array<Rule, rules::RULE_COUNT> join_rows() {
    // Value-initialised, so every slot is fully formed in a constant expression before the loop
    // overwrites it.
    std::array<Rule, rules::RULE_COUNT> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        const Row& r = ROWS[i];
        const Words& w = WORDS[i];
        // The class byte is cast straight to RuleClass; the class-count assertion has already
        // confined it to 0 to 3. Texts are copied as views of the same static literals.
        out[i] = Rule{
            .place = r.place,
            .id = r.id,
            .title = r.title,
            .made_by = r.made_by,
            .brand = r.brand,
            .why = w.why,
            .changes = w.changes,
            .undo = r.undo,
            .source = w.source,
            .command = r.command,
            .rule_class = static_cast<RuleClass>(r.rule_class),
        };
    }
    return out;
}

}  // namespace

namespace rules {

// Computed at compile time, so RULES is fixed data and every static_assert above has held. Its
// order is the order of ROWS, which decides which rule keeps a node.
constexpr std::array<Rule, RULE_COUNT> RULES = join_rows();

}  // namespace rules
