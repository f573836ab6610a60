-- The peer of bench_gc: 1 million small tables of two fields made and dropped in frames of 10 000, collected
-- by Lua 5.4's own incremental collector. Prints the tables made per second of processor time.
local total, perFrame = 1000000, 10000
local keep
local start = os.clock()
for made = 0, total - 1, perFrame do
  for i = made, made + perFrame - 1 do
    local t = { x = i, y = i * 2.0 }
    keep = t
  end
end
local elapsed = os.clock() - start
print(string.format("%.0f", total / elapsed))
