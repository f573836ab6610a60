-- The peer of bench_compiled_calls, run in a process of its own: the compiled function's work written as Lua's
-- users write it, ten fields of a table read and written and three small functions called, the same number of
-- calls. Argument: the calls. Prints "start" as the calls begin (the caller's clock starts there), then the line
-- bench_compiled_calls reads: the sum of the ten fields after the calls and the processor seconds the calls took.
local calls = tonumber(arg[1])

local sqrt, sin, rad = math.sqrt, math.sin, math.pi / 180

local function point_distance(x1, y1, x2, y2)
  local dx, dy = x2 - x1, y2 - y1
  return sqrt(dx * dx + dy * dy)
end

local function lerp(a, b, t)
  return t * (b - a) + a
end

local function dsin(degrees)
  return sin(degrees * rad)
end

local function step(self)
  self.hp = self.hp + 1
  self.stamina = point_distance(self.from_x, self.from_y, self.last_x, self.last_y)
  self.from_x = lerp(self.from_x, self.last_x, 0.25)
  self.from_y = lerp(self.from_y, self.last_y, 0.5)
  self.hp_max = dsin(self.hp)
  self.last_x = self.last_x + self.hp_max
  self.last_y = self.last_y - self.hp_max * 0.5
  self.stamina_max = self.stamina_max + self.stamina * self.hp_max
  self.drift_x = self.drift_x + self.stamina
  self.drift_y = self.drift_y + self.from_x - self.from_y
end

local self = { hp = 0, hp_max = 0, stamina = 0, stamina_max = 0, from_x = 0, from_y = 0, last_x = 100, last_y = 50,
  drift_x = 0, drift_y = 0 }
io.write("start\n")
io.flush()
local start = os.clock()
for _ = 1, calls do
  step(self)
end
local seconds = os.clock() - start

local sum = 0
for _, value in pairs(self) do
  sum = sum + value
end
print(string.format("sum=%.17g seconds=%.9f", sum, seconds))
