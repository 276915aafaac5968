#!/usr/bin/env python3
"""Draws the sprite sheets of the bundled game and of the drawing tests, and the about
window's banner (24-bit BMP files).

On a sheet each picture sits in a one-pixel black frame on a white sheet: the player finds the
frames and numbers their insides; black inside a frame is transparent. Deterministic: running
it again gives the same bytes.
"""
import math
import struct
import sys

WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def write_bmp(path, width, height, pixel):
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        data += row
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def sheet(cells, size):
    """A row of framed cells: cells[k](x, y) gives the colour inside cell k (size x size)."""
    step = size + 4
    width, height = 1 + step * len(cells), size + 4

    def pixel(x, y):
        k, cx = divmod(x - 1, step)
        cy = y - 1
        if x < 1 or k >= len(cells) or cx > size + 1 or cy < 0 or cy > size + 1:
            return WHITE
        if cx in (0, size + 1) or cy in (0, size + 1):
            return BLACK
        return cells[k](cx - 1, cy - 1)

    return width, height, pixel


def ball(colour, size):
    def cell(x, y):
        r = size / 2 - 0.5
        d = math.hypot(x - r, y - r)
        if d > r:
            return BLACK
        light = 1.0 - 0.5 * d / r if (x + y) < size else 0.8 - 0.3 * d / r
        return tuple(min(255, int(c * light) + 10) for c in colour)
    return cell


def arrow(colour, size):
    def cell(x, y):
        mid = size // 2
        if x < size * 5 // 8 and abs(y - mid) <= size // 8:
            return colour
        if x >= size * 5 // 8 - 2 and abs(y - mid) <= (size - 1 - x):
            return colour
        return BLACK
    return cell


def crossed_square(outer, inner, size):
    def cell(x, y):
        if x in (y, size - 1 - y):
            return inner
        if 1 <= x <= size - 2 and 1 <= y <= size - 2:
            return outer
        return BLACK
    return cell


def star(colour, size):
    def cell(x, y):
        r = size / 2 - 0.5
        a = math.atan2(y - r, x - r)
        limit = r * (0.55 + 0.45 * abs(math.cos(2.5 * a)))
        return colour if math.hypot(x - r, y - r) <= limit else BLACK
    return cell


def walker(body, size, step):
    """A small figure with legs apart (step 0) or together (step 1)."""
    def cell(x, y):
        s = size / 32.0
        head = math.hypot(x - 16 * s, y - 7 * s) <= 5 * s
        torso = 11 * s <= x <= 21 * s and 12 * s <= y <= 22 * s
        eye = math.hypot(x - 18 * s, y - 6 * s) <= 1.2 * s
        if eye:
            return (250, 250, 250)
        if head:
            return (250, 200, 160)
        if torso:
            return body
        spread = 5 if step == 0 else 2
        for leg in (-1, 1):
            lx = 16 * s + leg * spread * s * (y - 22 * s) / (9 * s)
            if 22 * s <= y <= 31 * s and abs(x - lx) <= 1.6 * s:
                return (60, 60, 90)
        return BLACK
    return cell


# The letters of the banner's name, 5 x 7 cells each ('#' lit).
LETTERS = {
    'B': ['####.', '#...#', '#...#', '####.', '#...#', '#...#', '####.'],
    'r': ['.....', '.....', '#.##.', '##..#', '#....', '#....', '#....'],
    'o': ['.....', '.....', '.###.', '#...#', '#...#', '#...#', '.###.'],
    'v': ['.....', '.....', '#...#', '#...#', '#...#', '.#.#.', '..#..'],
    'a': ['.....', '.....', '.###.', '....#', '.####', '#...#', '.####'],
}


def banner(width, height):
    """The about window's picture: the splash's dusk gradient and row of squares, the name in
    block letters and the bundled game's walker."""
    name, cell, left, top = 'Brova', 5, 24, 26
    figure = walker((200, 60, 60), 48, 0)

    def pixel(x, y):
        g = y * 120 // height  # the splash's gradient, over this height
        colour = (20 + g // 3, 30 + g // 4, 70 + g)
        for k in range(8):
            sx, sy = 24 + k * 22, 8 + (k % 2) * 4
            if sx <= x < sx + 10 and sy <= y < sy + 10:
                return (120 + k * 16, 200 - k * 12, 90 + k * 20)
        col, row = (x - left) // cell, (y - top) // cell
        if x >= left and y >= top and row < 7 and col // 6 < len(name) and col % 6 < 5:
            if LETTERS[name[col // 6]][row][col % 6] == '#':
                return (250, 250, 250)
        fx, fy = x - (width - 72), y - (height - 54)
        if 0 <= fx < 48 and 0 <= fy < 48 and figure(fx, fy) != BLACK:
            return figure(fx, fy)
        return colour
    return pixel


def main(root):
    width, height, pixel = sheet([ball((230, 40, 40), 16), arrow((40, 200, 60), 16),
                                  crossed_square((40, 80, 230), (250, 230, 40), 16),
                                  star((250, 200, 20), 16)], 16)
    write_bmp(f'{root}/tests/fixtures/player/images/shapes.bmp', width, height, pixel)
    width, height, pixel = sheet([walker((200, 60, 60), 32, 0), walker((200, 60, 60), 32, 1),
                                  ball((80, 160, 240), 32), star((250, 210, 40), 32)], 32)
    write_bmp(f'{root}/Usr/images/sprites.bmp', width, height, pixel)
    write_bmp(f'{root}/kernel/banner.bmp', 320, 80, banner(320, 80))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else '.')
