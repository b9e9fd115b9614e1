// Loaded first by a copy of a page under test in headless Chromium: records
// every script error and every image or audio file that fails to load and,
// once each has loaded or failed, what the page names and does, as JSON in
// <body data-probe> for the test to read from the dumped DOM:
//   images, audio: the files named; players: each player's file, preload
//   attribute and duration; failures;
//   sorts: for each table.sortable, each heading clicked twice, with the
//     direction it shows and the rows' first cells and that column's values
//     (data-value where a cell has one) in their new order;
//   choices: for each select, each option chosen, with the ids of the
//     sections then shown.
const failures = new Set();
addEventListener("error", (e) => failures.add(e.target.src || e.message || "error"), true);

function sorts() {
  const out = [];
  for (const table of document.querySelectorAll("table.sortable")) {
    const headings = [...table.tHead.rows[0].cells];
    headings.forEach((heading, column) => {
      for (let click = 0; click < 2; click++) {
        heading.querySelector("button").click();
        const rows = [...table.tBodies].map((body) => body.rows[0].cells);
        out.push({
          table: table.closest("section")?.id ?? "",
          column: heading.textContent.trim(),
          direction: heading.getAttribute("aria-sort"),
          names: rows.map((cells) => cells[0].textContent.trim()),
          values: rows.map((cells) => cells[column].dataset.value ?? cells[column].textContent.trim()),
        });
      }
    });
  }
  return out;
}

function choices() {
  const out = [];
  for (const select of document.querySelectorAll("select"))
    for (const option of select.options) {
      select.value = option.value;
      select.dispatchEvent(new Event("change"));
      const shown = [...document.querySelectorAll("section")].filter((s) => !s.hidden).map((s) => s.id);
      out.push({ value: option.value, shown });
    }
  return out;
}

addEventListener("load", () => {
  const audio = [...document.querySelectorAll("audio")];
  const preload = audio.map((a) => a.getAttribute("preload"));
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
      players: audio.map((a, i) => ({ src: a.getAttribute("src"), preload: preload[i], duration: a.duration })),
      failures: [...failures],
      sorts: sorts(),
      choices: choices(),
    });
  });
});
