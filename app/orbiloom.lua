-- orbiloom.lua: the start-up script. It defines the hooks through which the
-- program runs scenes and opens documents, and the design view in which the
-- active camera shows its picture. Globals left here exist in every run;
-- whatever a run adds is removed when it ends.

local function read_file(path)
  local f, err = io.open(path, "rb")
  if not f then error(err, 0) end
  local text = f:read("*a")
  f:close()
  return text
end

-- Every document opens through here: the text for the editor, and whether
-- to run it at once.
function ifs.system.import_file(path)
  return read_file(path), false
end

-- The design view: a dialog holding one GL canvas, placed in the window's
-- client area. It is made on the script thread at the start of every run,
-- so that the canvas draws there, on the thread whose camera it shows.
local design = {}

local function design_size()
  local w, h = tostring(design.dialog.rastersize or ""):match("^(%d+)x(%d+)$")
  return tonumber(w) or 100, tonumber(h) or 100
end

-- The canvas draws at least the camera's picture, whole: the window scales
-- a frame larger than the view down to fit.
local function frame_size()
  local w, h = design_size()
  local image = design.camera and design.camera:get_image()
  if image then
    w, h = math.max(w, image:Width()), math.max(h, image:Height())
  end
  return w, h
end

local function draw_design(canvas)
  -- Nothing to draw into until the window shows the view.
  if design.dialog.visible ~= "YES" then return end
  local w, h = frame_size()
  canvas.rastersize = w .. "x" .. h
  iup.GLMakeCurrent(canvas)
  gl.Viewport(0, 0, w, h)
  gl.ClearColor(83 / 255, 83 / 255, 83 / 255, 1)
  gl.Clear("COLOR_BUFFER_BIT,DEPTH_BUFFER_BIT")
  if design.camera then design.camera:render{0, 0, w, h} end
  iup.GLSwapBuffers(canvas)
end

local function make_design_view()
  if design.dialog then iup.Destroy(design.dialog) end
  local canvas = iup.glcanvas{expand = "YES", border = "NO"}
  canvas.action = draw_design
  design.canvas = canvas
  design.dialog = iup.dialog{canvas; title = "Design", border = "NO"}
  -- The window resized the view (on this thread): draw at the new size.
  design.dialog.resize_cb = function() iup.Redraw(canvas) end
  design.camera = nil
  ifs.iup(design.dialog, "v")
end

local function redraw_design()
  if design.canvas then iup.Redraw(design.canvas) end
end

-- The camera given to set_ifs is the active camera: the view shows it from
-- now on (its preview at once, its pictures as ifs.UpdateImage asks). The
-- hook only watches: the call gets the arguments exactly as given (their
-- number too) and its results go back to the caller. Called through pcall,
-- the function's error has no position of ours; it is raised again at the
-- caller's line, as if the caller had called the function itself.
local set_ifs = ifs.worker.set_ifs
local function pack(...) return {n = select("#", ...), ...} end
function ifs.worker.set_ifs(...)
  local r = pack(pcall(set_ifs, ...))
  if not r[1] then error(r[2], 2) end
  local node = ...
  if type(node) == "table" and node.render and node.get_image then
    design.camera = node
    redraw_design()
  end
  return unpack(r, 2, r.n)
end

-- Runs the scene text. The chunk is named after the scene's file, which the
-- runner and the window give (errors and tracebacks read FILE:LINE:, from
-- which the window's editor selects the line); without one, after its own
-- text (errors read [string "..."]:LINE:).
function ifs.system.run()
  make_design_view()
  local src, file = ifs.get_src()
  local chunk, err = loadstring(src, file and "@" .. file)
  if not chunk then error(err, 0) end
  return chunk()
end

-- A camera has new output: draw it.
function ifs.UpdateImage()
  redraw_design()
end

function ifs.system.on_exit()
end
