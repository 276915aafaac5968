-- The sprite workload as bench/sprites/page draws it: N patterns of 16 x 16 from the same
-- sheet (black inside a frame is transparent), moving, turning and fading every frame.
-- Arguments: N, seconds. Prints "fps F frames K".
local n, seconds
local img, quads
local xs, ys, dx, dy = {}, {}, {}, {}
local frame, start = 0, 0

function love.load(args)
  n = tonumber(args[1]) or 1000
  seconds = tonumber(args[2]) or 5
  local data = love.image.newImageData("shapes.bmp")
  data:mapPixel(function(x, y, r, g, b, a)
    if r == 0 and g == 0 and b == 0 then return 0, 0, 0, 0 end
    return r, g, b, a
  end)
  img = love.graphics.newImage(data)
  img:setFilter("nearest", "nearest")
  quads = {}
  for k = 0, 3 do quads[k] = love.graphics.newQuad(2 + k * 20, 2, 16, 16, data:getDimensions()) end
  for i = 1, n do
    xs[i] = love.math.random(0, 539) + 10
    ys[i] = love.math.random(0, 359) + 10
    dx[i] = love.math.random(0, 4) - 2
    dy[i] = love.math.random(0, 4) - 2
  end
  start = love.timer.getTime()
end

function love.update()
  local elapsed = love.timer.getTime() - start
  if elapsed >= seconds then
    print(string.format("fps %.1f frames %d", frame / elapsed, frame))
    love.event.quit()
  end
end

function love.draw()
  frame = frame + 1
  for i = 1, n do
    local x, y = xs[i] + dx[i], ys[i] + dy[i]
    if x < 0 or x > 560 then dx[i] = -dx[i] end
    if y < 0 or y > 381 then dy[i] = -dy[i] end
    xs[i], ys[i] = x, y
    love.graphics.setColor(1, 1, 1, (64 + (i - 1) % 192) / 255)
    love.graphics.draw(img, quads[(i - 1) % 4], x, y, math.rad(frame * 3 + i - 1), 1, 1, 8, 8)
  end
end
