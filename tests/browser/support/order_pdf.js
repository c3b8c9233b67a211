// Writes catering-order PDFs for the page tests: one Letter page of
// Helvetica lines laid out like the sample orders, and whole days of them.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const PAGE_HEIGHT = 792;
const LEFT = 54;
const TOP = 60;
const LEADING = 14;

function escapeText(text) {
  return text.replace(/[\\()]/g, (char) => `\\${char}`);
}

// A one-page PDF showing each text as its own line, top to bottom.
function pdfOfLines(lines) {
  const content = lines
    .map((line, index) => `BT /F1 10 Tf ${LEFT} ${PAGE_HEIGHT - TOP - index * LEADING} Td (${escapeText(line)}) Tj ET`)
    .join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 ${PAGE_HEIGHT}] ` +
      '/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}\nendstream`,
  ];
  let body = '%PDF-1.4\n';
  const offsets = objects.map((object, index) => {
    const offset = Buffer.byteLength(body, 'latin1');
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(body, 'latin1');
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  body += offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('');
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}

// order: { orderNo, date, contact, location, eventTime, guests, category, items: [[qty, name, zone]] }
function orderPdf(order) {
  return pdfOfLines([
    'Catering Order',
    order.contact,
    `Order No. ${order.orderNo}`,
    `Order Date ${order.date}`,
    `Event Time ${order.eventTime}`,
    `Location ${order.location}`,
    `${order.guests} Guests`,
    'Qty Menu/Item Zone',
    `${order.category} X ${order.guests}`,
    ...order.items.map(([qty, name, zone]) => `${qty} ${name} ${zone}`),
    'Page 1 of 1',
  ]);
}

const CONTACTS = [
  'Marcus Ybarra - Finance Offsite', 'Facilities Desk', 'Priya Raman - Research Seminar', 'Lena Okafor',
  'Office of the Provost', 'Tomas Brandt - Alumni Relations', 'Dana Whitfield', 'Graduate Council',
];
const MEALS = [
  { category: 'Hot Breakfast Buffet', time: '7:30 am', items: [
    ['Scrambled Eggs', 'HOT LINE'], ['Breakfast Potatoes', 'HOT LINE'], ['Fresh Fruit Platter', 'COLD LINE'],
    ['Assorted Muffins', 'BAKERY/DESSERT'], ['Coffee Service', 'BEVERAGES - NONALCOHOL']] },
  { category: 'Lunch Buffet', time: '11:30 am', items: [
    ['Grilled Salmon', 'HOT LINE'], ['Herb Roasted Chicken', 'HOT LINE'], ['Caesar Salad', 'COLD LINE'],
    ['Lemon Bars', 'BAKERY/DESSERT'], ['Iced Tea', 'BEVERAGES - NONALCOHOL']] },
  { category: 'Boxed Lunch', time: '12:00 pm', items: [
    ['Turkey Club Wrap', 'COLD LINE'], ['Pasta Salad', 'COLD LINE'], ['Chocolate Chip Cookies', 'BAKERY/DESSERT'],
    ['Bottled Water', 'BEVERAGES - NONALCOHOL']] },
  { category: 'Afternoon Break', time: '2:30 pm', items: [
    ['Vegetable Crudite', 'COLD LINE'], ['Brownies', 'BAKERY/DESSERT'], ['Lemonade', 'BEVERAGES - NONALCOHOL']] },
  { category: 'Dinner Buffet', time: '6:00 pm', items: [
    ['Braised Short Rib', 'HOT LINE'], ['Grilled Salmon', 'HOT LINE'], ['Roasted Vegetables', 'HOT LINE'],
    ['Garden Salad', 'COLD LINE'], ['Cheesecake', 'BAKERY/DESSERT']] },
];

// Writes `count` orders of one date into `dir` and returns their paths.
function writeDay(dir, { count, date, firstOrderNo }) {
  fs.mkdirSync(dir, { recursive: true });
  const files = [];
  for (let index = 0; index < count; index += 1) {
    const meal = MEALS[index % MEALS.length];
    const guests = 10 + ((index * 7) % 50);
    const orderNo = String(firstOrderNo + index);
    const file = path.join(dir, `${orderNo}.pdf`);
    fs.writeFileSync(file, orderPdf({
      orderNo,
      date,
      contact: CONTACTS[index % CONTACTS.length],
      location: `Tower ${'ABC'[index % 3]}, Floor ${1 + (index % 12)}`,
      eventTime: meal.time,
      guests,
      category: meal.category,
      items: meal.items.map(([name, zone]) => [guests, name, zone]),
    }));
    files.push(file);
  }
  return files;
}

module.exports = { orderPdf, writeDay };
