-- The peer of bench_gc, run in a fresh process for each repetition: small tables of two fields made and dropped in
-- frames, beside a live set held in a table, collected by Lua 5.4's own incremental collector. Arguments: tables per
-- frame, live tables, frames, paced (0 or 1; Lua's collector does all its work inside the allocations, so pacing
-- changes none of its figures and the frames are not paced). Prints the line bench_gc reads: tables per second of
-- processor time (a full collection at the end included), the mean and worst frame time in microseconds of
-- processor time, and resident bytes per live table.
local perFrame, liveCount, frames = tonumber(arg[1]), tonumber(arg[2]), tonumber(arg[3])

local function resident()
  local file = io.open("/proc/self/statm")
  local _, pages = file:read("n", "n")
  file:close()
  return pages * 4096
end

local function now()
  return os.clock() * 1e6
end

local before = resident()
local live = {}
for i = 1, liveCount do
  live[i] = { x = i, y = i * 2.0 }
end
collectgarbage("collect")
local bytes = liveCount > 0 and (resident() - before) / liveCount or 0

local keep
local frameTimes = {}
local start = os.clock()
for frame = 0, frames - 1 do
  local frameStart = now()
  for i = frame * perFrame, frame * perFrame + perFrame - 1 do
    keep = { x = i, y = i * 2.0 }
  end
  local spent = now() - frameStart
  frameTimes[#frameTimes + 1] = spent
end
collectgarbage("collect")
local elapsed = os.clock() - start

local sum, worst = 0, 0
for _, t in ipairs(frameTimes) do
  sum = sum + t
  if t > worst then worst = t end
end
print(string.format("rate=%.0f mean=%.1f worst=%.1f bytes=%.1f", perFrame * frames / elapsed, sum / #frameTimes,
  worst, bytes))
