-- orbiloom.lua: the start-up script. It defines the hooks through which the
-- program runs scenes and opens documents. Globals left here exist in every
-- run; whatever a run adds is removed when it ends.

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

-- Runs the scene text. loadstring names the chunk after its own text, so
-- errors read [string "..."]:LINE: and the editor can select the line.
function ifs.system.run()
  local chunk, err = loadstring(ifs.get_src())
  if not chunk then error(err, 0) end
  return chunk()
end

function ifs.UpdateImage()
end

function ifs.system.on_exit()
end
