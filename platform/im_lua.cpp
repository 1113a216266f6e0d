// The im module: image objects for scripts.
//
//   im.ImageCreate(width, height, color_space, data_type) -> image
//   im.FileImageLoad(path) -> image | nil, message      (PNG or JPEG)
//   im.FileImageSave(path, format, image) -> true | nil, message
//   image:Save(path[, format]) -> true | nil, message   (format "PNG", the default)
//   image:Width(), :Height(), :Depth() (colour planes), :ColorSpace(),
//   :DataType(), :HasAlpha(), :AddAlpha(), :Destroy()
//   constants im.RGB, im.GRAY, im.BYTE, im.USHORT, im.INT, im.FLOAT
//
// Pixels are reached by indexing, all indices from 0:
//   image[plane][row][col]          read one element as a number
//   image[plane][row][col] = value  write it (rounded and clamped to the type)
// Planes are the colour planes (grey, or red, green, blue), then alpha; row 0
// is the bottom row. image[plane] and image[plane][row] are small proxy
// objects; keep image[plane][row] in a local when walking a row.
//
// An image that the renderer uses (ImageUse, platform/image.h) cannot be
// destroyed or given an alpha plane: those calls raise an error instead of
// freeing or moving pixels that workers are writing.
#include "platform/im_lua.h"

#include "platform/lua_boundary.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "lauxlib.h"
#include "lua.h"
#include "platform/image.h"
#include "platform/lua_modules.h"

namespace olm::platform {
namespace {

const char* const kImageMeta = "olm.im.image";
const char* const kPlaneMeta = "olm.im.plane";
const char* const kRowMeta = "olm.im.row";

const char* const kInUse = "image is in use by the renderer";
const char* const kDestroyed = "image was destroyed";

struct ImageBox {
  std::shared_ptr<Image> image;
};
struct PlaneBox {
  std::shared_ptr<Image> image;
  int plane;
};
struct RowBox {
  std::shared_ptr<Image> image;
  int plane;
  int row;
};

template <class Box>
void push_box(lua_State* L, Box box, const char* meta) {
  void* p = lua_newuserdata(L, sizeof(Box));
  new (p) Box(std::move(box));
  luaL_getmetatable(L, meta);
  lua_setmetatable(L, -2);
}

template <class Box>
Box* test_box(lua_State* L, int index, const char* meta) {
  void* p = lua_touserdata(L, index);
  if (!p || !lua_getmetatable(L, index)) return nullptr;
  lua_getfield(L, LUA_REGISTRYINDEX, meta);
  const bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same ? static_cast<Box*>(p) : nullptr;
}

template <class Box>
int collect_box(lua_State* L) {
  static_cast<Box*>(lua_touserdata(L, 1))->~Box();
  return 0;
}

ImageBox* check_box(lua_State* L, int arg) {
  ImageBox* box = test_box<ImageBox>(L, arg, kImageMeta);
  if (!box) luaL_typerror(L, arg, "image");
  return box;
}

// A use of the image argument for the length of one call.
ImageUse use_arg(lua_State* L, int arg) {
  ImageUse use(check_box(L, arg)->image);
  if (!use) luaL_argerror(L, arg, kDestroyed);
  return use;
}

// Indexing errors carry the script's position but no argument number: the
// metamethods are not functions that scripts call by name.
[[noreturn]] void index_error(lua_State* L, const char* message) {
  luaL_error(L, "%s", message);
  std::abort();  // luaL_error does not return
}

// The key at index as an integer in 0..n-1, or an error naming `what`.
int check_index(lua_State* L, int index, int n, const char* what) {
  if (lua_type(L, index) != LUA_TNUMBER)
    index_error(L, lua_pushfstring(L, "image %s index must be a number, got %s", what,
                                   luaL_typename(L, index)));
  const lua_Number v = lua_tonumber(L, index);
  if (!(v >= 0 && v < n && std::floor(v) == v))
    index_error(L, lua_pushfstring(L, "image %s index %f outside 0..%d", what, v, n - 1));
  return int(v);
}

// A number argument that must lie in lo..hi; fractions are cut off.
int check_int_arg(lua_State* L, int arg, int lo, int hi, const char* message) {
  const lua_Number v = luaL_checknumber(L, arg);
  if (!(v >= lo && v < hi + 1.0)) luaL_argerror(L, arg, message);
  return int(v);
}

// ---- module functions -----------------------------------------------------

int image_create(lua_State* L) {
  static_assert(Image::kMaxSide == 65536, "the messages below name the limit");
  const char* const bad_space = "unknown color space (im.RGB or im.GRAY)";
  const char* const bad_type = "unknown data type (im.BYTE, im.USHORT, im.INT or im.FLOAT)";
  const int width = check_int_arg(L, 1, 1, Image::kMaxSide, "width must be 1..65536");
  const int height = check_int_arg(L, 2, 1, Image::kMaxSide, "height must be 1..65536");
  const int space = check_int_arg(L, 3, INT_MIN, INT_MAX, bad_space);
  const int type = check_int_arg(L, 4, INT_MIN, INT_MAX, bad_type);
  if (space != int(ColorSpace::rgb) && space != int(ColorSpace::grey))
    luaL_argerror(L, 3, bad_space);
  if (type < int(DataType::byte) || type > int(DataType::float32)) luaL_argerror(L, 4, bad_type);
  ImageResult r = create_image(width, height, ColorSpace(space), DataType(type));
  if (!r.image) return luaL_error(L, "%s", r.error.c_str());
  push_image(L, std::move(r.image));
  return 1;
}

int file_image_load(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  ImageResult r = load_image(path);
  if (!r.image) {
    lua_pushnil(L);
    lua_pushstring(L, r.error.c_str());
    return 2;
  }
  push_image(L, std::move(r.image));
  return 1;
}

int save(lua_State* L, int image_arg, int path_arg, int format_arg) {
  check_box(L, image_arg);
  const char* path = luaL_checkstring(L, path_arg);
  const char* format = luaL_optstring(L, format_arg, "PNG");
  if (strcasecmp(format, "PNG") != 0)
    luaL_argerror(L, format_arg,
                  lua_pushfstring(L, "format '%s' not supported (only \"PNG\")", format));
  ImageUse use = use_arg(L, image_arg);
  const std::string error = save_png(*use, path);
  if (!error.empty()) {
    lua_pushnil(L);
    lua_pushstring(L, error.c_str());
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

int file_image_save(lua_State* L) { return save(L, 3, 1, 2); }

// ---- methods ----------------------------------------------------------------

int image_save(lua_State* L) { return save(L, 1, 2, 3); }

int image_width(lua_State* L) {
  lua_pushinteger(L, use_arg(L, 1)->width());
  return 1;
}

int image_height(lua_State* L) {
  lua_pushinteger(L, use_arg(L, 1)->height());
  return 1;
}

int image_depth(lua_State* L) {
  lua_pushinteger(L, use_arg(L, 1)->depth());
  return 1;
}

int image_color_space(lua_State* L) {
  lua_pushinteger(L, int(use_arg(L, 1)->color_space()));
  return 1;
}

int image_data_type(lua_State* L) {
  lua_pushinteger(L, int(use_arg(L, 1)->data_type()));
  return 1;
}

int image_has_alpha(lua_State* L) {
  lua_pushboolean(L, use_arg(L, 1)->has_alpha());
  return 1;
}

void raise_change(lua_State* L, ImageChange change) {
  switch (change) {
    case ImageChange::done: return;
    case ImageChange::in_use: luaL_argerror(L, 1, kInUse); return;
    case ImageChange::destroyed: luaL_argerror(L, 1, kDestroyed); return;
    case ImageChange::no_memory: luaL_error(L, "not enough memory"); return;
  }
}

int image_add_alpha(lua_State* L) {
  raise_change(L, check_box(L, 1)->image->add_alpha());
  return 0;
}

int image_destroy(lua_State* L) {
  raise_change(L, check_box(L, 1)->image->destroy());
  return 0;
}

int image_tostring(lua_State* L) {
  const Image* image = check_box(L, 1)->image.get();
  if (image->destroyed()) {
    lua_pushfstring(L, "image (destroyed): %p", static_cast<const void*>(image));
    return 1;
  }
  const ImageUse use(check_box(L, 1)->image);  // has_alpha needs a use
  lua_pushfstring(L, "image %dx%d %s %s%s: %p", image->width(), image->height(),
                  color_space_name(image->color_space()), data_type_name(image->data_type()),
                  use && use->has_alpha() ? " alpha" : "", static_cast<const void*>(image));
  return 1;
}

// image[plane] gives a plane proxy; image.Name gives a method (upvalue 1).
int image_index(lua_State* L) {
  if (lua_type(L, 2) != LUA_TNUMBER) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
  }
  ImageUse use = use_arg(L, 1);
  const int plane = check_index(L, 2, use->plane_count(), "plane");
  push_box(L, PlaneBox{use.shared(), plane}, kPlaneMeta);
  return 1;
}

int no_assign(lua_State* L) {
  index_error(L, "image elements are set as image[plane][row][col] = value");
}

template <class Box>
Box* check_proxy(lua_State* L, const char* meta) {
  Box* box = test_box<Box>(L, 1, meta);
  if (!box) luaL_typerror(L, 1, "image proxy");
  return box;
}

int plane_index(lua_State* L) {
  auto* box = check_proxy<PlaneBox>(L, kPlaneMeta);
  const int row = check_index(L, 2, box->image->height(), "row");
  push_box(L, RowBox{box->image, box->plane, row}, kRowMeta);
  return 1;
}

ImageUse use_row(lua_State* L, const RowBox& box) {
  ImageUse use(box.image);
  if (!use) index_error(L, kDestroyed);
  return use;
}

int row_index(lua_State* L) {
  auto* box = check_proxy<RowBox>(L, kRowMeta);
  const int col = check_index(L, 2, box->image->width(), "column");
  ImageUse use = use_row(L, *box);
  lua_pushnumber(L, use->get(box->plane, col, box->row));
  return 1;
}

int row_newindex(lua_State* L) {
  auto* box = check_proxy<RowBox>(L, kRowMeta);
  const int col = check_index(L, 2, box->image->width(), "column");
  if (!lua_isnumber(L, 3))
    index_error(L, lua_pushfstring(L, "image element value must be a number, got %s",
                                   luaL_typename(L, 3)));
  const lua_Number value = lua_tonumber(L, 3);
  ImageUse use = use_row(L, *box);
  use->set(box->plane, col, box->row, value);
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"ImageCreate", guarded<image_create>},
    {"FileImageLoad", guarded<file_image_load>},
    {"FileImageSave", guarded<file_image_save>},
    {nullptr, nullptr},
};

const luaL_Reg kMethods[] = {
    {"Width", guarded<image_width>},
    {"Height", guarded<image_height>},
    {"Depth", guarded<image_depth>},
    {"ColorSpace", guarded<image_color_space>},
    {"DataType", guarded<image_data_type>},
    {"HasAlpha", guarded<image_has_alpha>},
    {"AddAlpha", guarded<image_add_alpha>},
    {"Save", guarded<image_save>},
    {"Destroy", guarded<image_destroy>},
    {nullptr, nullptr},
};

// Leaves the metatable on the stack.
void make_metatable(lua_State* L, const char* name, lua_CFunction gc, lua_CFunction newindex) {
  luaL_newmetatable(L, name);
  lua_pushcfunction(L, gc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, newindex);
  lua_setfield(L, -2, "__newindex");
}

}  // namespace

std::shared_ptr<Image> to_image(lua_State* L, int index) {
  ImageBox* box = test_box<ImageBox>(L, index, kImageMeta);
  if (!box || box->image->destroyed()) return nullptr;
  return box->image;
}

std::shared_ptr<Image> check_image(lua_State* L, int index) {
  std::shared_ptr<Image> image = check_box(L, index)->image;
  if (image->destroyed()) luaL_argerror(L, index, kDestroyed);
  return image;
}

void push_image(lua_State* L, std::shared_ptr<Image> image) {
  // Lua sees only the small userdata; a step sized by the pixels lets the
  // collector keep up with scripts that make many images.
  size_t bytes = 0;
  if (ImageUse use{image})
    bytes = use->pixel_count() * size_t(use->plane_count()) * element_size(use->data_type());
  push_box(L, ImageBox{std::move(image)}, kImageMeta);
  if (bytes >= 1024) lua_gc(L, LUA_GCSTEP, int(std::min<size_t>(bytes / 1024, INT_MAX)));
}

int luaopen_im(lua_State* L) {
  luaL_register(L, "im", kFunctions);
  const struct {
    const char* name;
    int value;
  } constants[] = {
      {"RGB", int(ColorSpace::rgb)},       {"GRAY", int(ColorSpace::grey)},
      {"BYTE", int(DataType::byte)},       {"USHORT", int(DataType::ushort)},
      {"INT", int(DataType::int32)},       {"FLOAT", int(DataType::float32)},
  };
  for (const auto& c : constants) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }

  make_metatable(L, kImageMeta, collect_box<ImageBox>, no_assign);
  lua_newtable(L);
  luaL_register(L, nullptr, kMethods);
  lua_pushcclosure(L, guarded<image_index>, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, guarded<image_tostring>);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);

  make_metatable(L, kPlaneMeta, collect_box<PlaneBox>, no_assign);
  lua_pushcfunction(L, guarded<plane_index>);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);

  make_metatable(L, kRowMeta, collect_box<RowBox>, guarded<row_newindex>);
  lua_pushcfunction(L, guarded<row_index>);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  return 1;
}

}  // namespace olm::platform
