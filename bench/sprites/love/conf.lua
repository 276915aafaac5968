-- The peer side of the sprite workload: no vsync, the drawing area's size, no sound.
function love.conf(t)
  t.window.title = "sprites"
  t.window.width = 560
  t.window.height = 381
  t.window.vsync = 0
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
end
