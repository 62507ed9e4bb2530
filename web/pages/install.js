// install.js: the client installation settings (download bandwidth limit)
// and the addresses the install pages hand out.
import { callXml } from "../kit/console.js";
import { el, scroller } from "../kit/dom.js";
import { actionButton, startPage, status } from "../kit/shell.js";
import { childText, responseWord, xmlDocument } from "../kit/xml.js";

startPage("install", async (main) => {
  const limit = el("input", { type: "checkbox", id: "bandwidth-on" });
  const value = el("input", { type: "number", id: "bandwidth", min: 0, max: 4294967295 });
  const load = async () => {
    const doc = await callXml("fieldkit.cgi", "getactivedirsettings", { exml: "<r/>" });
    limit.checked = childText(doc, "chkMngBandWidthVal") === "1";
    value.value = childText(doc, "BandWidthVal");
  };
  const save = async () => {
    if (!/^[0-9]{1,10}$/.test(value.value)) return status("The bandwidth is a whole number.", "error");
    const doc = await callXml("fieldkit.cgi", "setactivedirsettings", {
      xml: xmlDocument(["r", ["chkMngBandWidthVal", limit.checked ? 1 : 0], ["BandWidthVal", value.value]]),
    });
    const ok = responseWord(doc) === "TRUE";
    status(ok ? "Install settings saved." : "The install settings were not saved.", ok ? "ok" : "error");
    await load();
  };
  // The form is shown once it holds the stored values: shown earlier, what
  // a quick user typed would be overwritten when they arrive.
  await load();
  const remote = await callXml("fieldkit.cgi", "ShowRemoteInstallPage", { xml: "<r/>" });
  const notify = await callXml("fieldkit.cgi", "ShowNotifyInstallPage", { xml: "<r/>" });
  main.append(
    el("fieldset", null, el("legend", null, "Download bandwidth of the client agents"),
      el("label", null, limit, " Limit the bandwidth"), " ", el("label", null, "to ", value, " KB/s"), " ",
      actionButton("Save", () => save(), { id: "save-install" })),
    el("fieldset", null, el("legend", null, "Install pages"),
      scroller("Install pages", el("table", { class: "grid" },
        el("tr", null, el("th", null, "Remote deployment server"),
          el("td", { id: "install-server" }, childText(remote, "ServerName"))),
        el("tr", null, el("th", null, "Port"), el("td", { id: "install-port" }, childText(remote, "PortNumber"))),
        el("tr", null, el("th", null, "Installer download page"),
          el("td", { id: "install-link" }, childText(notify, "VxInstallLink")))))));
});
