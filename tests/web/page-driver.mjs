// What the page tests share of driving the game's page: its probe, its frames,
// and where a screen pixel lies in the page.

// The game's own counters (window.zandrelProbe), as they are now.
export const probe = (page) => page.evaluate(() => ({ ...window.zandrelProbe }));

// Lets the game run for at least count more frames.
export async function frames(page, count) {
  const start = (await probe(page)).frames;
  await page.waitForFunction((n) => window.zandrelProbe.frames >= n, { timeout: 15000 },
    start + count);
}

// A screen pixel's centre in the page's coordinates.
export async function at(page, x, y) {
  const box = await page.$eval('#game', (canvas) => {
    const r = canvas.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  return [box.left + (x + 0.5) * box.width / 240, box.top + (y + 0.5) * box.height / 320];
}
