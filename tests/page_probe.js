// Loaded first by a copy of a page under test in headless Chromium: records
// every script error and every image or audio file that fails to load, then,
// once each has loaded or failed, writes what the page names and what failed
// as JSON into <body data-probe> for the test to read from the dumped DOM.
const failures = new Set();
addEventListener("error", (e) => failures.add(e.target.src || e.message || "error"), true);
addEventListener("load", () => {
  const audio = [...document.querySelectorAll("audio")];
  const settled = audio.map((a) => new Promise((done) => {
    a.addEventListener("loadedmetadata", done);
    a.addEventListener("error", () => { failures.add(a.src); done(); });
    a.preload = "metadata";
    a.load();
  }));
  Promise.all(settled).then(() => {
    for (const img of document.images)
      if (!img.complete || img.naturalWidth === 0) failures.add(img.src);
    document.body.dataset.probe = JSON.stringify({
      images: [...document.images].map((i) => i.getAttribute("src")),
      audio: audio.map((a) => a.getAttribute("src")),
      failures: [...failures],
    });
  });
});
