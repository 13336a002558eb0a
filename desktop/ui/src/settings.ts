// Addresses of the images served by the maker's static-content server (not embedded).
const staticBase: string = import.meta.env.VITE_STATIC_BASE ?? "https://static.korvane-app.cn/desktop";

export const images = {
  logo: `${staticBase}/logo.png`,
  customerService: `${staticBase}/customer-service.png`,
  serviceQr: `${staticBase}/customer-service-qr.png`,
  avatar: `${staticBase}/avatar.png`,
  connection: `${staticBase}/device-connection.png`,
  house: `${staticBase}/house.png`,
  brokenCable: `${staticBase}/broken-cable.png`,
  extensionLead: `${staticBase}/extension-lead.png`,
  loosePort: `${staticBase}/loose-port.png`,
};

// The embedded icons.
export const icons = {
  warehouse: "/icons/common/warehouse.png",
  question: "/icons/common/question.png",
  smartphone: "/icons/common/smartphone.png",
  arrows: "/icons/common/arrows.png",
  search: "/icons/common/search.png",
  chevronDown: "/icons/common/chevron-down.png",
};
