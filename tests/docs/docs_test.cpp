// The documentation stays true: every example scene, the new-scene template
// and every step of the guide renders through orbiloom-batch at a small size
// and quality, every runnable block of the pages runs, each block that shows
// a step file is that file, character for character, and every name a
// script can reach in the modules has its entry in the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/batch_runner.h"

namespace olm::testing {
namespace {

namespace fs = std::filesystem;

// Test discovery runs without the test's environment: the source folder is
// compiled in, and the environment's wins when it is set.
std::string source_dir() {
  const char* env = std::getenv("OLM_SOURCE_DIR");
  return env ? env : OLM_DOCS_SOURCE_DIR;
}

struct Scene {
  std::string name;  // a test name: letters, digits and '_'
  std::string path;  // from the source folder
};

void PrintTo(const Scene& s, std::ostream* os) { *os << s.path; }

std::string test_name(const std::string& text) {
  std::string n;
  for (char c : text) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

std::vector<Scene> scenes() {
  std::vector<Scene> out;
  for (const char* folder : {"app/scenes", "docs/guide", "docs/transforms"}) {
    const fs::path dir = fs::path(source_dir()) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".olm")
        out.push_back({test_name(e.path().stem().string()), std::string(folder) + "/" + e.path().filename().string()});
  }
  out.push_back({"new_scene", "app/new_scene.olm"});
  std::sort(out.begin(), out.end(), [](const Scene& a, const Scene& b) { return a.path < b.path; });
  return out;
}

// The scene with its camera shrunk: the first `size = {...}` becomes a
// small one of the camera's kind.
std::string small(const std::string& text) {
  const bool volume = text.find("\"volume\"") != std::string::npos;
  const bool env = text.find("\"env\"") != std::string::npos;
  const char* size = volume ? "size = {24}" : env ? "size = {32}" : "size = {96, 72}";
  return std::regex_replace(text, std::regex(R"(size = \{[0-9, ]*\})"), size,
                            std::regex_constants::format_first_only);
}

// Runs a scene text at a low quality; the output is OBJ for a volume
// camera, else PNG. Checks the status, the file and that it shows something.
void render_and_check(const std::string& text) {
  TempDir dir;
  dir.write("scene.olm", text);
  const bool volume = text.find("\"volume\"") != std::string::npos;
  const std::string out = volume ? "out.obj" : "out.png";
  const Result r =
      run_batch_args(dir.path(), "--threads 2 --quality 0.2 --timeout 120 --out " + out + " scene.olm");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir.path() + out)) << "nothing written\n" << r.err;
  if (volume) {
    std::istringstream obj(slurp(dir.path() + out));
    size_t vertices = 0, faces = 0;
    for (std::string line; std::getline(obj, line);) {
      vertices += line.rfind("v ", 0) == 0;
      faces += line.rfind("f ", 0) == 0;
    }
    EXPECT_GT(vertices, 0u);
    EXPECT_GT(faces, 0u);
    return;
  }
  const Picture p = load_picture(dir.path() + out);
  ASSERT_FALSE(p.px.empty());
  const size_t covered = std::count_if(p.px.begin(), p.px.end(), [](const auto& c) { return c[3] == 255; });
  EXPECT_GT(covered, p.px.size() / 200) << covered << " of " << p.px.size() << " pixels covered";
}

class DocScene : public ::testing::TestWithParam<Scene> {};

TEST_P(DocScene, RendersSmall) {
  const std::string text = slurp(source_dir() + "/" + GetParam().path);
  ASSERT_FALSE(text.empty()) << GetParam().path;
  ASSERT_NE(small(text), text) << "no camera size to shrink in " << GetParam().path;
  render_and_check(small(text));
}

INSTANTIATE_TEST_SUITE_P(Docs, DocScene, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& i) { return i.param.name; });

// A block of a page: the marker line before a ```lua fence is
//   <!-- runnable: guide/FILE.olm -->  the block is that file, which runs;
//   <!-- runnable -->                  the block runs as it stands; without
//                                      a message loop of its own it gets a
//                                      small scene to finish with.
struct Block {
  std::string name;
  std::string page;
  int line = 0;
  std::string file;  // empty: the block alone
  std::string text;
};

void PrintTo(const Block& b, std::ostream* os) { *os << b.page << ":" << b.line; }

std::vector<Block> blocks() {
  std::vector<Block> out;
  const fs::path docs = fs::path(source_dir()) / "docs";
  if (!fs::is_directory(docs)) return out;
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(docs))
    if (e.path().extension() == ".md") pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  const std::regex marker(R"(^<!-- runnable(: *([^ ]+))? -->$)");
  for (const auto& page : pages) {
    std::ifstream f(page);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      std::smatch m;
      if (!std::regex_match(lines[i], m, marker)) continue;
      Block b;
      b.page = page.filename().string();
      b.line = static_cast<int>(i + 1);
      b.file = m[2];
      b.name = test_name(page.stem().string() + "_line" + std::to_string(b.line));
      if (lines[i + 1] != "```lua") {
        b.text = "\x01";  // a marker without its block: reported by the test
      } else {
        size_t j = i + 2;
        for (; j < lines.size() && lines[j] != "```"; ++j) b.text += lines[j] + "\n";
      }
      out.push_back(b);
    }
  }
  return out;
}

// What a block without a message loop gets, so that the run ends with a
// picture: a camera over a small Sierpinski triangle of its own.
constexpr const char* kFinish = R"(
do
  local A = ifs.affine3d
  local t = ifs{}
  ifs.eq(t, ifs{{A.scale{0.5}, t}, {A.translate{0.5, 0, 0}, A.scale{0.5}, t},
                {A.translate{0, 0.5, 0}, A.scale{0.5}, t}, "+"})
  local c = ifs.camera{type = {"image"}, size = {32, 24}, mode = "grayscale",
                       location = {0.5, 0.5, 2}, look_at = {0.5, 0.5, 0}, sky = {0, 1, 0}}
  ifs.worker.set_ifs{c, t}
  ifs.worker.set_ifs(c)
  c:set_quality(0.05)
  ifs.worker.start()
  iup.MainLoop()
end
)";

bool whole_scene(const Block& b) { return b.text.find("iup.MainLoop()") != std::string::npos; }

// Blocks that show a file, whole scenes, and markers without a block, one
// test each.
std::vector<Block> single_blocks() {
  std::vector<Block> out;
  for (const Block& b : blocks())
    if (!b.file.empty() || whole_scene(b) || b.text == "\x01") out.push_back(b);
  return out;
}

class DocBlock : public ::testing::TestWithParam<Block> {};

TEST_P(DocBlock, Runs) {
  const Block& b = GetParam();
  ASSERT_NE(b.text, "\x01") << b.page << ":" << b.line << ": the marker is not followed by ```lua";
  if (!b.file.empty()) {
    const std::string file = slurp(source_dir() + "/docs/" + b.file);
    ASSERT_FALSE(file.empty()) << b.page << ":" << b.line << ": no file docs/" << b.file;
    EXPECT_EQ(b.text, file) << b.page << ":" << b.line << ": the block differs from docs/" << b.file;
    return;  // the file itself renders as a DocScene
  }
  render_and_check(small(b.text));
}

INSTANTIATE_TEST_SUITE_P(Docs, DocBlock, ::testing::ValuesIn(single_blocks()),
                         [](const ::testing::TestParamInfo<Block>& i) { return i.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DocBlock);

// The short examples of a page run in one scene (a run costs more than the
// examples), each in a function of its own so that its names cannot clash;
// an error names the page and line of its block.
std::vector<std::string> pages_with_examples() {
  std::vector<std::string> out;
  for (const Block& b : blocks())
    if (b.file.empty() && !whole_scene(b) && b.text != "\x01" &&
        std::find(out.begin(), out.end(), b.page) == out.end())
      out.push_back(b.page);
  return out;
}

class DocExamples : public ::testing::TestWithParam<std::string> {};

TEST_P(DocExamples, Run) {
  std::string scene;
  for (const Block& b : blocks()) {
    if (b.page != GetParam() || !b.file.empty() || whole_scene(b) || b.text == "\x01") continue;
    const std::string where = b.page + ":" + std::to_string(b.line);
    scene += "do\n  local ok, err = pcall(function()\n" + b.text + "  end)\n  if not ok then error(\"" + where +
             ": \" .. tostring(err), 0) end\nend\n";
  }
  ASSERT_FALSE(scene.empty());
  render_and_check(scene + kFinish);
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExamples, ::testing::ValuesIn(pages_with_examples()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return test_name(i.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DocExamples);

// Every step file of the guide is shown in it, so none can be left behind
// when the guide changes.
TEST(DocGuide, ShowsEveryStepFile) {
  const fs::path dir = fs::path(source_dir()) / "docs" / "guide";
  ASSERT_TRUE(fs::is_directory(dir));
  std::vector<std::string> shown;
  for (const Block& b : blocks())
    if (!b.file.empty()) shown.push_back(b.file);
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".olm") continue;
    const std::string name = "guide/" + e.path().filename().string();
    EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name << " is not shown in docs/";
  }
}


// The guide's Step 5 makes ambient light that shows: the picture without
// its ambient line differs, and the scene draws no notice. The natural
// form, a constant map of a point, gives black and is told once.
TEST(DocGuide, StepFivesAmbientLightShows) {
  const std::string step = slurp(source_dir() + "/docs/guide/step5_full.olm");
  const std::regex ambient_line(R"(\nlocal ambient = [^\n]*)");
  ASSERT_TRUE(std::regex_search(step, ambient_line)) << "Step 5 makes no ambient light";
  const std::string without =
      std::regex_replace(std::regex_replace(step, ambient_line, ""), std::regex("ambient, "), "");
  const std::string natural = std::regex_replace(
      step, ambient_line,
      "\nlocal ambient = ifs.ambient(ifs.affine3d.affine{0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3, 0.3, 0.35})");
  const std::string told = "orbiloom-batch: ifs.ambient: its map takes 3 numbers";
  auto render = [](const std::string& text, std::string& err) {
    TempDir dir;
    dir.write("scene.olm", small(text));
    const Result r = run_batch_args(dir.path(), "--threads 1 --quality 0.2 --timeout 120 --out out.png scene.olm");
    EXPECT_EQ(r.status, 0) << r.err;
    err = r.err;
    return load_picture(dir.path() + "out.png").px;
  };
  std::string err_with, err_without, err_natural;
  const auto with_ambient = render(step, err_with);
  const auto no_ambient = render(without, err_without);
  const auto natural_ambient = render(natural, err_natural);
  ASSERT_FALSE(with_ambient.empty());
  EXPECT_NE(with_ambient, no_ambient) << "the ambient light changes nothing";
  EXPECT_EQ(err_with.find("ifs.ambient:"), std::string::npos) << err_with;
  EXPECT_EQ(natural_ambient, no_ambient);
  const size_t at = err_natural.find(told);
  ASSERT_NE(at, std::string::npos) << err_natural;
  EXPECT_EQ(err_natural.find(told, at + 1), std::string::npos) << "told more than once:\n" << err_natural;
}

// The table of numbered transforms lists exactly the members the program
// has (the page is written by scripts/xd_table; this catches a member added
// or removed without running it again).
TEST(DocTransforms, TableListsTheProgramsMembers) {
  TempDir dir;
  dir.write("scene.olm", std::string(R"(
local numbers = {}
for n in pairs(ifs.xd) do numbers[#numbers + 1] = n end
table.sort(numbers)
print(table.concat(numbers, " "), "\n")
)") + kFinish);
  const Result r = run_batch_args(dir.path(), "--out out.png scene.olm");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<int> program;
  for (int n; in >> n;) program.push_back(n);
  ASSERT_FALSE(program.empty());

  std::ifstream page(source_dir() + "/docs/transforms.md");
  ASSERT_TRUE(page) << "docs/transforms.md is missing";
  const std::regex row(R"(^\| ([0-9]+) \| `ifs\.xd\[([0-9]+)\]\{a, b, c\}` \| (yes)? \| .+ \|$)");
  std::vector<int> listed;
  for (std::string line; std::getline(page, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    EXPECT_EQ(m[1], m[2]) << line;
    listed.push_back(std::stoi(m[1]));
  }
  EXPECT_EQ(listed, program) << "run scripts/xd_table";
}

// Every name a script finds in these tables has an entry in the reference: a
// code span that starts with the whole name (`ifs.worker.start()`), or, in
// the table's own section, with the name alone (`affine2d{...}` under
// `ifs.affine3d`). The hooks the program calls on ifs are no table's until a
// scene defines them, so they are listed here.
TEST(DocReference, EveryReachableNameHasItsEntry) {
  TempDir dir;
  dir.write("scene.olm", std::string(R"(
local names = {}
local function walk(path, t)
  for k in pairs(t) do
    if type(k) == "string" then names[#names + 1] = path .. "." .. k end
  end
end
walk("ifs", ifs)
walk("ifs.affine3d", ifs.affine3d)
walk("ifs.system", ifs.system)
walk("ifs.ui", ifs.ui)
walk("ifs.worker", ifs.worker)
walk("iup", iup)
print(table.concat(names, " "), "\n")
)") + kFinish);
  const Result r = run_batch_args(dir.path(), "--out out.png scene.olm");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> names;
  for (std::string n; in >> n;)
    if (n.find('.') != std::string::npos) names.push_back(n);
  ASSERT_GT(names.size(), 100u) << r.out;
  for (const char* hook : {"ifs.UpdateImage", "ifs.UpdateSource"}) names.push_back(hook);

  std::ifstream page(source_dir() + "/docs/reference.md");
  ASSERT_TRUE(page) << "docs/reference.md is missing";
  struct span {
    std::string section;  // the "## " heading above it
    std::string text;
  };
  std::vector<span> spans;
  std::string section;
  const std::regex code("`([^`]+)`");
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("## ", 0) == 0) section = line;
    for (std::sregex_iterator it(line.begin(), line.end(), code), end; it != end; ++it)
      spans.push_back({section, (*it)[1]});
  }
  auto starts_with_name = [](const std::string& text, const std::string& name) {
    if (text.compare(0, name.size(), name) != 0) return false;
    if (text.size() == name.size()) return true;
    const unsigned char next = static_cast<unsigned char>(text[name.size()]);
    return !std::isalnum(next) && next != '_';
  };
  for (const std::string& full : names) {
    const std::string table = full.substr(0, full.rfind('.'));
    const std::string name = full.substr(full.rfind('.') + 1);
    const bool listed = std::any_of(spans.begin(), spans.end(), [&](const span& s) {
      if (starts_with_name(s.text, full)) return true;
      return table != "ifs" && s.section.find("`" + table + "`") != std::string::npos &&
             starts_with_name(s.text, name);
    });
    EXPECT_TRUE(listed) << full << " has no entry in docs/reference.md";
  }
}

}  // namespace
}  // namespace olm::testing
