// The shell's stand-in page until the interface is built: it shows a block of colour,
// reports ready like the interface does, and answers the events the shell sends.
const bridge = window.__ZUVELO_IPC__;
const root = document.getElementById("root");
if (!root) throw new Error("root element missing");

const label = bridge ? bridge.label : "main";
document.body.classList.add(label === "tray" ? "tray" : "main");
const mark = document.createElement("div");
mark.className = "mark";
mark.textContent = label === "tray" ? "Zuvelo Launcher · tray" : "Zuvelo Launcher";
root.appendChild(mark);

// A window created hidden paints no frames in WebKitGTK, so there the first render is
// reported at once.
function afterTwoFrames(work) {
  if (document.visibilityState === "hidden") {
    setTimeout(work, 0);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(work));
}

async function start() {
  if (!bridge) return;
  if (label === "tray") {
    await bridge.listen("tray-opened", async () => {
      const snapshot = await bridge.invoke("tray_snapshot");
      document.title = "snapshot:" + JSON.stringify(snapshot);
    });
  } else {
    await bridge.listen("navigate", (page) => {
      document.title = "navigate:" + page;
    });
  }
  afterTwoFrames(() => {
    bridge.invoke("app_ready").then(
      () => { if (label !== "tray") document.title = "ready"; },
      (failure) => { document.title = "failed:" + JSON.stringify(failure); });
  });
}

start();
